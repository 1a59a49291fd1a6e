# Writes a pkg-config file at install time, when the prefix installed to is
# known (cmake --install --prefix overrides the configured one): the file
# names it as an absolute prefix, as distributions' files do.  Folders given
# as absolute paths stay so; relative ones are below the prefix.
function(vellaac_write_pc input output)
  set(VELLAAC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  foreach(dir LIBDIR INCLUDEDIR DMO_INCLUDEDIR)
    if(NOT IS_ABSOLUTE "${VELLAAC_PC_${dir}}")
      if(dir STREQUAL "LIBDIR")
        set(VELLAAC_PC_${dir} "\${exec_prefix}/${VELLAAC_PC_${dir}}")
      else()
        set(VELLAAC_PC_${dir} "\${prefix}/${VELLAAC_PC_${dir}}")
      endif()
    endif()
  endforeach()
  configure_file("${input}" "${output}" @ONLY)
endfunction()
