#pragma once
// The views of the market list that the pure half's tests draw, as the checklist's model gives
// them: at the start, after one move down, and after a tick there.

#include <string_view>

namespace market_views {

inline constexpr std::string_view at_start =
    "What should we buy at the market?\n\n> [ ] Buy carrots\n  [ ] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";
inline constexpr std::string_view after_down =
    "What should we buy at the market?\n\n  [ ] Buy carrots\n> [ ] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";
inline constexpr std::string_view after_down_and_tick =
    "What should we buy at the market?\n\n  [ ] Buy carrots\n> [x] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";

}  // namespace market_views
