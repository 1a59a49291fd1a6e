# cmake --install: libvellaac (the decoder as a C library: header, shared and
# static library, CMake package, vellaac.pc), and the media object with what
# hosts it: the program, the COM server module and the platform library, whose
# headers live in an include folder of their own (include/vellaac-dmo), so
# that the Windows names they define stay out of a libvellaac user's way.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELLAAC_DMO_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vellaac-dmo)
set(VELLAAC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vellaac)

# The program finds the module in ../lib (whatever the lib folder is called).
target_compile_definitions(vellaac_host PRIVATE VELLAAC_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
if(NOT WIN32)
  set_target_properties(vellaacdmo PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
if(TARGET vellaac)
  if(NOT WIN32)
    set_target_properties(vellaac PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS vellaac RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS vellaacdmo
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES library/include/vellaac/vellaac.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellaac)

# The interface a host of the media object compiles against: the platform
# types and services and the media object's identifiers.
install(FILES
  platform/types.h platform/link_names.h platform/media_object.h platform/com_runtime.h
  platform/activation.h platform/dmo_runtime.h platform/registry.h platform/debug_output.h
  platform/sync.h
  DESTINATION ${VELLAAC_DMO_INCLUDEDIR}/platform)
install(FILES media_object/media_object.h DESTINATION ${VELLAAC_DMO_INCLUDEDIR}/media_object)

if(NOT WIN32)
  set_target_properties(vellaac_platform PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>;$<INSTALL_INTERFACE:${VELLAAC_DMO_INCLUDEDIR}>")
  install(TARGETS vellaac_shared vellaac_static vellaac_platform EXPORT vellaacTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT vellaacTargets NAMESPACE vellaac:: DESTINATION ${VELLAAC_INSTALL_CMAKEDIR})

  configure_package_config_file(cmake/vellaacConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfig.cmake
    INSTALL_DESTINATION ${VELLAAC_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR)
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
  foreach(pc vellaac vellaac-platform)
    configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endif()
