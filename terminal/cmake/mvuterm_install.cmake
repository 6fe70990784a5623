# The installed package: the public headers, the two static libraries and a CMake package
# config, all in the "dev" component, so that another project writes
#   find_package(mvuterm 1.0 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE mvuterm::os)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/mvuterm)
install(TARGETS terminal_core terminal_os EXPORT mvuterm-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT mvuterm-targets NAMESPACE mvuterm:: DESTINATION ${config_dir} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mvuterm-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mvuterm-config.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mvuterm-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mvuterm-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/mvuterm-config-version.cmake
  DESTINATION ${config_dir} COMPONENT dev)
