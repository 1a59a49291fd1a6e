# cmake --install, in two components:
#   library  libvellaac, the decoder as a C library: header, shared library
#            (and on Windows its import library), static library, vellaac.pc
#            and the CMake package with its vellaac::vellaac targets;
#   dmo      the media object with what hosts it: the COM server module, the
#            platform library (off Windows), their headers in an include
#            folder of their own (include/vellaac-dmo, so that the Windows
#            names they define stay out of a libvellaac user's way),
#            vellaac-platform.pc, the package's dmo component and the
#            vellaac program with its manual page.
# `cmake --install BUILD --component library` installs the library alone,
# which find_package(vellaac) finds; find_package(vellaac COMPONENTS dmo)
# also needs the dmo component.  The uninstall target removes what the
# installs from this build wrote.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELLAAC_DMO_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vellaac-dmo)
set(VELLAAC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vellaac)

# The program finds the module in ../lib (whatever the lib folder is called).
target_compile_definitions(vellaac_host PRIVATE VELLAAC_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
if(NOT WIN32)
  set_target_properties(vellaacdmo PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# --- library
install(TARGETS vellaac_shared vellaac_static EXPORT vellaacTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES library/include/vellaac/vellaac.h library/include/vellaac/vellaac_file.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellaac
  COMPONENT library)
install(EXPORT vellaacTargets NAMESPACE vellaac:: DESTINATION ${VELLAAC_INSTALL_CMAKEDIR}
  COMPONENT library)

# Where the package finds the module (a DLL goes with the programs).
if(WIN32)
  set(VELLAAC_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
  set(VELLAAC_MODULE_FILE vellaacdmo.dll)
else()
  set(VELLAAC_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
  set(VELLAAC_MODULE_FILE libvellaacdmo.so)
endif()
configure_package_config_file(cmake/vellaacConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfig.cmake
  INSTALL_DESTINATION ${VELLAAC_INSTALL_CMAKEDIR}
  PATH_VARS VELLAAC_MODULE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vellaacConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vellaacConfigVersion.cmake
  DESTINATION ${VELLAAC_INSTALL_CMAKEDIR} COMPONENT library)

# --- dmo
if(TARGET vellaac)
  if(NOT WIN32)
    set_target_properties(vellaac PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS vellaac RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dmo)
  # Its manual page, where the program is built natively.
  if(VELLAAC_MAN_PAGE)
    install(FILES ${VELLAAC_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dmo)
  endif()
endif()
# A module, loaded at run time: its import library (which the linker makes
# on Windows, with no export in it) is left out.
install(TARGETS vellaacdmo
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dmo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dmo
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT unused EXCLUDE_FROM_ALL)

# The interface a host of the media object compiles against: the platform
# types and services and the media object's identifiers.
install(FILES
  platform/types.h platform/link_names.h platform/media_object.h platform/com_runtime.h
  platform/activation.h platform/dmo_runtime.h platform/registry.h platform/debug_output.h
  platform/sync.h
  DESTINATION ${VELLAAC_DMO_INCLUDEDIR}/platform COMPONENT dmo)
install(FILES media_object/media_object.h DESTINATION ${VELLAAC_DMO_INCLUDEDIR}/media_object
  COMPONENT dmo)

# vellaac::vellaac_platform: off Windows the platform library, on Windows the
# system's COM and DMO import libraries under the same name.
set_target_properties(vellaac_platform PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>;$<INSTALL_INTERFACE:${VELLAAC_DMO_INCLUDEDIR}>")
install(TARGETS vellaac_platform EXPORT vellaacDmoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dmo
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dmo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dmo)
install(EXPORT vellaacDmoTargets NAMESPACE vellaac:: DESTINATION ${VELLAAC_INSTALL_CMAKEDIR}
  COMPONENT dmo)

# --- pkg-config files, off Windows.  Their prefix is absolute, as
# distributions' are: the one installed to (cmake --install --prefix
# included), so that under /usr `pkg-config --libs vellaac` is -lvellaac.
# They are written when installing, once that prefix is known.
if(NOT WIN32)
  foreach(pc vellaac:library vellaac-platform:dmo)
    string(REPLACE ":" ";" pc ${pc})
    list(GET pc 0 name)
    list(GET pc 1 component)
    set(pc_in ${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in)
    set(pc_out ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc)
    install(CODE "
      set(VELLAAC_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
      set(VELLAAC_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
      set(VELLAAC_PC_DMO_INCLUDEDIR [[${VELLAAC_DMO_INCLUDEDIR}]])
      set(PROJECT_VERSION ${PROJECT_VERSION})
      include([[${PROJECT_SOURCE_DIR}/cmake/pkg_config_file.cmake]])
      vellaac_write_pc([[${pc_in}]] [[${pc_out}]])"
      COMPONENT ${component})
    install(FILES ${pc_out} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${component})
  endforeach()
endif()

# --- uninstall: removes the files that the installs from this build tree
# listed in their manifests, and nothing else.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST_DIR=${CMAKE_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the installed files"
    VERBATIM)
endif()
