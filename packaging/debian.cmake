# The Debian packages: `cpack` in the build folder makes two there, from what the install rules
# put in /usr, one for each install component: checklist_<version>_<arch>.deb, the program
# (component "program"), and libmvuterm-dev_<version>_<arch>.deb, the terminal layer for
# building programs of one's own (component "dev"). A user of the program needs none of the
# layer's files, and a user of the layer none of the program's.

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_VENDOR "The checklist authors")
# There is no list address yet; the reserved .invalid domain says so rather than inventing one.
set(CPACK_PACKAGE_CONTACT "The checklist authors <checklist@authors.invalid>")
# Each package's summary is the first line of its own description: cpack would put the
# project's summary first in both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# The long descriptions, in lines that fit the 80 columns of a package listing.
string(JOIN "\n" CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "${PROJECT_DESCRIPTION}"
  "checklist draws a list inline, where the cursor stands, lets you tick its"
  "items from the keyboard, and prints the ticked ones when you press Enter. The"
  "items come from the arguments, or one a line from standard input (or ended by"
  "NUL, for file names), and the exit status tells accept from cancel, so that a"
  "script can ask a person to pick. Items are shown as text, never obeyed as"
  "commands to the terminal. The last list stays on the screen with the prompt"
  "under it. With no argument, it shows a shopping list of three things to buy.")
string(JOIN "\n" CPACK_DEBIAN_DEV_DESCRIPTION
  "an inline terminal loop for model-update-view programs (static libraries)"
  "mvuterm runs a program written as a model, its Init, Update and View, on the"
  "terminal where the cursor stands: raw mode and the terminal given back on every"
  "way out, keys decoded, commands run on tasks of their own, frames redrawn in"
  "place. This package holds its headers, its two static libraries and its CMake"
  "package: find_package(mvuterm CONFIG) and link mvuterm::os.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME checklist)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmvuterm-dev)
# Everything cpack makes stays in the build folder, wherever it is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The program's Depends follows its link: dpkg-shlibdeps names the packages of the shared
# libraries it loads, and none when it is linked statically. The layer's static libraries load
# nothing.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
include(CPack)
