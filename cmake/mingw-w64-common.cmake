# What both MinGW-w64 toolchains share; each sets CMAKE_SYSTEM_PROCESSOR and VANTREL_MINGW_TRIPLE
# first. The posix thread model gives std::mutex and std::thread; everything is linked
# statically, so the binaries need no MinGW runtime DLL.
# The defaults are the names and the place Debian's mingw-w64 packages use.
set(CMAKE_SYSTEM_NAME Windows)
set(VANTREL_MINGW_COMPILER_SUFFIX -posix
    CACHE STRING "What follows gcc and g++ in the names of the posix-thread compilers")
set(VANTREL_MINGW_ROOT /usr/${VANTREL_MINGW_TRIPLE}
    CACHE PATH "The MinGW-w64 target's headers and libraries")
set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc${VANTREL_MINGW_COMPILER_SUFFIX})
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++${VANTREL_MINGW_COMPILER_SUFFIX})
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH ${VANTREL_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
