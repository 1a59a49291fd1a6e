# cmake --install: the program, the COM server module and the platform
# library, with headers, a CMake package and a pkg-config file for programs
# that host the decoder through the platform library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELLAAC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vellaac)
set(VELLAAC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vellaac)

# The program finds the module in ../lib (whatever the lib folder is called).
target_compile_definitions(vellaac_host PRIVATE VELLAAC_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
if(NOT WIN32)
  set_target_properties(vellaac PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(vellaacdmo PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS vellaac RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vellaacdmo
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The interface a host compiles against: the platform types and the media
# object's identifiers.
install(FILES
  platform/types.h platform/media_object.h platform/com_runtime.h platform/activation.h
  platform/dmo_runtime.h platform/registry.h platform/debug_output.h platform/sync.h
  DESTINATION ${VELLAAC_INSTALL_INCLUDEDIR}/platform)
install(FILES media_object/media_object.h DESTINATION ${VELLAAC_INSTALL_INCLUDEDIR}/media_object)

if(NOT WIN32)
  set_target_properties(vellaac_platform PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>;$<INSTALL_INTERFACE:${VELLAAC_INSTALL_INCLUDEDIR}>")
  install(TARGETS vellaac_platform EXPORT vellaacTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT vellaacTargets NAMESPACE vellaac:: DESTINATION ${VELLAAC_INSTALL_CMAKEDIR})

  configure_package_config_file(cmake/vellaacConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfig.cmake
    INSTALL_DESTINATION ${VELLAAC_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vellaacConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfigVersion.cmake
    DESTINATION ${VELLAAC_INSTALL_CMAKEDIR})

  # The prefix is found from the file's own place, so that an installation
  # moved or made with --prefix still describes itself.
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(VELLAAC_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  configure_file(cmake/vellaac-platform.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vellaac-platform.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vellaac-platform.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
