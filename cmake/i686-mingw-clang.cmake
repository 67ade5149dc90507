# The win32 preset: torvane.dll and its test programs built by clang and lld for the MinGW-w64
# target of i686-mingw.cmake, whose settings this takes. clang writes CodeView debug
# information and lld gathers it into a PDB, which Visual Studio's debugger reads (GCC writes
# DWARF alone). The C runtime is still MinGW-w64's and the C++ runtime GCC's (posix threads),
# linked in statically.
include(${CMAKE_CURRENT_LIST_DIR}/i686-mingw.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_SYSROOT /usr/i686-w64-mingw32)
# GCC's MinGW runtime: clang does not find it by itself here (Debian names its folder
# VERSION-posix), so its C++ headers and libraries are named, and its thread library too,
# which GCC's driver adds by itself. The headers are compile flags, which clang would call
# unused at every link.
file(GLOB TORVANE_MINGW_GCC_DIRS /usr/lib/gcc/i686-w64-mingw32/*-posix)
list(GET TORVANE_MINGW_GCC_DIRS -1 TORVANE_MINGW_GCC_DIR)
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -nostdinc++ -isystem ${TORVANE_MINGW_GCC_DIR}/include/c++ \
-isystem ${TORVANE_MINGW_GCC_DIR}/include/c++/i686-w64-mingw32 -isystem ${TORVANE_MINGW_GCC_DIR}/include/c++/backward")
set(TORVANE_MINGW_CLANG_LINK "-fuse-ld=lld -static -L${TORVANE_MINGW_GCC_DIR} -lwinpthread -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TORVANE_MINGW_CLANG_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TORVANE_MINGW_CLANG_LINK}")
