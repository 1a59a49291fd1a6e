# Cross build for 32-bit Windows with Debian's mingw-w64 (packages mingw-w64,
# g++-mingw-w64-i686); programs and tests run under Wine (wine32:i386).
# i686 makes the top-level CMakeLists add -msse2 -mfpmath=sse: with x87
# arithmetic (excess precision) the samples need not match the x86-64 build's.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELLAAC_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
