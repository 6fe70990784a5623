# The Debian package: `cpack` in the build folder makes checklist_<version>_<arch>.deb there,
# from what the install rules put in /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_VENDOR "The checklist authors")
# There is no list address yet; the reserved .invalid domain says so rather than inventing one.
set(CPACK_PACKAGE_CONTACT "The checklist authors <checklist@authors.invalid>")
# The long description, in lines that fit the 80 columns of a package listing.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "checklist draws a list inline, where the cursor stands, lets you tick its"
  "items from the keyboard, and prints the ticked ones when you press Enter. The"
  "items come from the arguments, or one a line from standard input (or ended by"
  "NUL, for file names), and the exit status tells accept from cancel, so that a"
  "script can ask a person to pick. Items are shown as text, never obeyed as"
  "commands to the terminal. The last list stays on the screen with the prompt"
  "under it. With no argument, it shows a shopping list of three things to buy.")
# Everything cpack makes stays in the build folder, wherever it is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends follows the link: dpkg-shlibdeps names the packages of the shared libraries the
# program loads, and none when it is linked statically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
include(CPack)
