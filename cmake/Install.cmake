include(CMakePackageConfigHelpers)

install(TARGETS huddle_base_x64 EXPORT huddle_base_x64Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a host includes (each area's HEADERS) keep their paths
# relative to the source tree; the internal ones stay out.
get_property(HB_PUBLIC_HEADERS GLOBAL PROPERTY HB_PUBLIC_HEADERS)
foreach(header ${HB_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/huddle_base_x64/${dir})
endforeach()

install(EXPORT huddle_base_x64Targets NAMESPACE huddle_base_x64::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/huddle_base_x64)
configure_package_config_file(cmake/huddle_base_x64Config.cmake.in
  ${PROJECT_BINARY_DIR}/huddle_base_x64Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/huddle_base_x64)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/huddle_base_x64ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/huddle_base_x64Config.cmake
  ${PROJECT_BINARY_DIR}/huddle_base_x64ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/huddle_base_x64)
configure_file(cmake/huddle_base_x64.pc.in ${PROJECT_BINARY_DIR}/huddle_base_x64.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/huddle_base_x64.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
