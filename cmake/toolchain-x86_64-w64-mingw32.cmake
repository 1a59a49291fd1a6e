# Cross build for 64-bit Windows with Debian's mingw-w64 (packages mingw-w64,
# g++-mingw-w64-x86-64); programs and tests run under 64-bit Wine (wine64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELLAAC_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
