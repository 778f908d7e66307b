# Cross-builds the Windows programs on Debian with mingw-w64 (the POSIX-threads compilers: the
# default win32-threads ones have no std::thread) against the Windows libraries in VL_WIN_DEPS:
# qt6-mingw/ (qtbase, whose host tools are Debian's own Qt of the same version) and prefix/
# (SQLite, FreeType, fontconfig and what they need, GoogleTest). scripts/windows.sh makes or unpacks that folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VL_WIN_DEPS AND DEFINED ENV{VL_WIN_DEPS})
  set(VL_WIN_DEPS "$ENV{VL_WIN_DEPS}")
endif()
if(NOT IS_DIRECTORY "${VL_WIN_DEPS}/qt6-mingw" OR NOT IS_DIRECTORY "${VL_WIN_DEPS}/prefix")
  message(FATAL_ERROR "VL_WIN_DEPS must name the folder with qt6-mingw/ and prefix/")
endif()
# The checks CMake compiles read this file again, with the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VL_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH "${VL_WIN_DEPS}/qt6-mingw" "${VL_WIN_DEPS}/prefix"
  /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH "${VL_WIN_DEPS}/qt6-mingw" "${VL_WIN_DEPS}/prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# scripts/windows.sh rewrote the .pc files for the folder they are in now.
set(ENV{PKG_CONFIG_LIBDIR} "${VL_WIN_DEPS}/prefix/lib/pkgconfig:${VL_WIN_DEPS}/prefix/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs, and the table template made at build time, run under Wine (cmake/wine-run.in).
find_program(VL_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
