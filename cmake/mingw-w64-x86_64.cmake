# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SITEDOCK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SITEDOCK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SITEDOCK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SITEDOCK_MINGW_TRIPLE}-windres)

# The MinGW sysroot, and the prefixes our Windows libraries were built into
# (a list: each set of libraries is kept under a key of its own).
set(CMAKE_FIND_ROOT_PATH /usr/${SITEDOCK_MINGW_TRIPLE})
if(NOT SITEDOCK_WINDOWS_PREFIX AND DEFINED ENV{SITEDOCK_WINDOWS_PREFIX})
    set(SITEDOCK_WINDOWS_PREFIX $ENV{SITEDOCK_WINDOWS_PREFIX})
endif()
set(pkg_config_dirs)
foreach(prefix IN LISTS SITEDOCK_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
    list(APPEND pkg_config_dirs ${prefix}/lib/pkgconfig)
endforeach()
list(APPEND pkg_config_dirs /usr/${SITEDOCK_MINGW_TRIPLE}/lib/pkgconfig)
# pkg-config must never hand Linux headers (/usr/include) to the MinGW compiler.
set(ENV{PKG_CONFIG_PATH} "")
string(JOIN ":" pkg_config_libdir ${pkg_config_dirs})
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_libdir}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs cross-built test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# One self-contained program: no MinGW runtime DLLs beside the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
