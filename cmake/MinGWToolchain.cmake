# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Used for the MinGW Qt, libsodium and the game itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELDORAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELDORAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDORAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELDORAN_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the MinGW sysroot and from the roots handed in as
# CMAKE_FIND_ROOT_PATH (the cached MinGW Qt and libsodium); programs still run from this machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VELDORAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
