# The uninstall target: removes every file that an install from this build
# tree listed in its manifest (install_manifest.txt, and
# install_manifest_COMPONENT.txt for a component's install), and nothing
# else; folders are left, as the manifests do not say which ones the install
# made.  The manifests name the files without DESTDIR: an install made with
# one is removed with the same one.  Each manifest is removed with its files.
#   cmake -DMANIFEST_DIR=BUILD -P uninstall.cmake
file(GLOB manifests "${MANIFEST_DIR}/install_manifest*.txt")
if(NOT manifests)
  message(STATUS "${MANIFEST_DIR}: no install_manifest.txt: nothing installed from here")
  return()
endif()
set(files)
foreach(manifest ${manifests})
  file(STRINGS "${manifest}" listed)
  foreach(file ${listed})
    list(APPEND files "$ENV{DESTDIR}${file}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES files)
foreach(file ${files})
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(FATAL_ERROR "${file}: could not be removed")
    endif()
  else()
    message(STATUS "Not there: ${file}")
  endif()
endforeach()
foreach(manifest ${manifests})
  file(REMOVE "${manifest}")
endforeach()
