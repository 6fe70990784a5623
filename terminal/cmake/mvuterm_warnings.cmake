# The warnings of the layer's own targets, and of any project that builds it and wants the same:
# an INTERFACE target linked PRIVATE, and only in the build, so that they never reach a user of
# the libraries, nor the installed package.
add_library(mvuterm_warnings INTERFACE)
target_compile_options(mvuterm_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2
  $<$<BOOL:${MVUTERM_WARNINGS_AS_ERRORS}>:-Werror>)
