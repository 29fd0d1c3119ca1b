# What both mingw-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# (i686 or x86_64) and includes this. Posix thread model so that std::thread
# and std::mutex work, static runtime so the program is one file.
set(CMAKE_SYSTEM_NAME Windows)
set(TORVA_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER   ${TORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${TORVA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TORVA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine; the wrapper picks the Wine loader that can run this
# machine's binaries and keeps one prefix per test run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
