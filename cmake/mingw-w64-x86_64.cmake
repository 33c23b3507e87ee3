# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the
# posix-thread variant, which std::thread and std::mutex need). Programs and
# tests run under Wine.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kv_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kv_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kv_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kv_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kv_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(KV_WINE NAMES wine wine64)
if(KV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_WINE})
endif()
# The MinGW runtime is linked in, so that the programs run without its DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(KV_WINDOWS_CROSS ON CACHE BOOL "Cross build of the core for Windows" FORCE)
