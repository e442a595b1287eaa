# Toolchain for the Windows build: x86_64-w64-mingw32 with the POSIX thread model (std::thread,
# std::mutex), from Debian's g++-mingw-w64-x86-64-posix. The tests run under Wine (see
# cmake/windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LANFAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LANFAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LANFAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LANFAN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LANFAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
