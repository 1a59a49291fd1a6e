# Cross build for Windows with Debian's mingw-w64, for the target that the
# toolchain file including this one names (VELLAAC_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR); programs and tests run under Wine.
#
# The posix-thread variant of the compiler is used because GCC 12's win32
# variant has no std::thread or std::mutex.  Everything the module needs from
# the compiler runtime (libgcc, libstdc++, winpthread) is linked in, so
# vellaacdmo.dll and the programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
find_program(CMAKE_CXX_COMPILER NAMES ${VELLAAC_MINGW_TRIPLE}-g++-posix ${VELLAAC_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VELLAAC_MINGW_TRIPLE}-gcc-posix ${VELLAAC_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${VELLAAC_MINGW_TRIPLE}-windres REQUIRED)
set(CMAKE_AR ${VELLAAC_MINGW_TRIPLE}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELLAAC_MINGW_TRIPLE}-gcc-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VELLAAC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take libwinpthread.a instead of its import library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static runtime libraries bring their debug sections along; an
# optimised build drops them (half of the DLL's size).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
endforeach()

# Header-only libraries of the build machine that serve the target too.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "CLI11 for the cross build")

# Debian's `wine` is the 32-bit loader; it starts a 64-bit program by
# handing it to the 64-bit loader, a relay that now and then fails under load
# ("Application could not be started"), so 64-bit tests go to that loader
# directly.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
  find_program(VELLAAC_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(VELLAAC_WINE NAMES wine64 wine wine-stable)
else()
  find_program(VELLAAC_WINE NAMES wine wine32 wine-stable)
endif()
if(VELLAAC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELLAAC_WINE})
endif()
