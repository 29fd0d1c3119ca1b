# Cross-build for 64-bit Windows with mingw-w64: the same sources, for
# running the Windows tests where 32-bit Wine cannot run.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
