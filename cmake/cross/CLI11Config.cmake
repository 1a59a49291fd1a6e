# CLI11 for the cross build.  The library is header-only, so the build
# machine's copy (Debian's libcli11-dev) serves any target; but that
# package's own configuration puts all of /usr/include on the include path,
# where the build machine's C library headers would shadow the target's.
# Only its CLI/ folder is exposed here, through a link in the build tree.
if(NOT TARGET CLI11::CLI11)
  find_path(VELLAAC_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELLAAC_CLI11_INCLUDE)
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE "CLI/CLI.hpp not found (Debian package libcli11-dev)")
    return()
  endif()
  set(_vellaac_cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${_vellaac_cli11_dir})
  file(CREATE_LINK ${VELLAAC_CLI11_INCLUDE}/CLI ${_vellaac_cli11_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                ${_vellaac_cli11_dir})
  unset(_vellaac_cli11_dir)
endif()
set(CLI11_FOUND TRUE)
