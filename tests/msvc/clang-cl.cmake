# Windows i686 programs built the way MSVC builds them: clang-cl (MSVC's compiler driver,
# conventions and ABI) and lld-link (MSVC's linker with its defaults, /SAFESEH among them).
# MSVC's own headers and runtime are not on this machine: the few C headers and system
# imports these programs need are this folder's (include/, msvcrt.def, crt.c), declared as
# MSVC's declare them. Programs run under Wine (scripts/run-win32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
# No runtime to link a test program against until the project builds its own startup.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# This folder's headers stand where MSVC's would be (-imsvc: system headers, no warnings);
# no default runtime library is named in the objects, since the startup is the program's.
set(CMAKE_C_FLAGS_INIT "-imsvc ${CMAKE_CURRENT_LIST_DIR}/include /Zl")
# Nor MSVC's system import libraries: a program links the ones it makes.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "System import libraries every program links: none")
