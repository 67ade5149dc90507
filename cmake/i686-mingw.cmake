# Windows i686 programs built with MinGW-w64's GCC: how a MinGW caller builds against the
# Windows zip (scripts/test), and how libjpeg-turbo is built for the DLL
# (scripts/build-win32-libjpeg). The win32 preset builds with clang on the same target
# (i686-mingw-clang.cmake, which takes these settings). The posix thread model: GoogleTest
# needs std::mutex. Every program and the DLL link the compiler's runtime (and its thread
# library) statically, so they import Windows' own DLLs alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
get_filename_component(TORVANE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TORVANE_SOURCE_DIR}/scripts/run-win32")
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Libraries are found only for Windows: in MinGW's own root and in .deps/win32, where
# scripts/setup installs the static libjpeg-turbo that the DLL links in.
set(TORVANE_WIN32_DEPS "${TORVANE_SOURCE_DIR}/.deps/win32")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${TORVANE_WIN32_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
