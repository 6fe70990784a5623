/*
 * Prefixes the key's value with "alt+" when alt is set; a named key with no value gives empty text
 * even then.
 */
#include <mvuterm/core/key.hpp>

namespace terminal {

std::string key_text(const key_msg& key) {
  if (key.kind == key_kind::named && key.value.empty()) return {};
  return key.alt ? "alt+" + key.value : key.value;
}

}  // namespace terminal
