# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for
# std::thread and std::mutex); the cross-built programs run under Wine, so ctest runs the
# Windows test executables on the build machine.
#
#   TRIMLET_WINDOWS_PREFIXES  semicolon list of the cross-built dependencies' install prefixes
#                             (cache variable, or the environment variable of that name)
#   TRIMLET_WINEPREFIX        Wine's prefix for the tests (default: Wine's own choice)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR /usr/bin/${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DEFINED TRIMLET_WINDOWS_PREFIXES AND DEFINED ENV{TRIMLET_WINDOWS_PREFIXES})
  set(TRIMLET_WINDOWS_PREFIXES "$ENV{TRIMLET_WINDOWS_PREFIXES}")
endif()
set(TRIMLET_WINDOWS_PREFIXES "${TRIMLET_WINDOWS_PREFIXES}" CACHE STRING
    "Install prefixes of the cross-built dependencies")
# try_compile projects read this file again: hand the prefixes down to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRIMLET_WINDOWS_PREFIXES TRIMLET_WINEPREFIX)

# Headers, libraries and packages from the mingw sysroot and the dependencies only; programs
# (pkg-config, moc, ...) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${TRIMLET_WINDOWS_PREFIXES})
set(CMAKE_PREFIX_PATH ${TRIMLET_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config: the build machine's tool, reading the dependencies' .pc files only.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")
set(_pc_dirs "")
foreach(_prefix IN LISTS TRIMLET_WINDOWS_PREFIXES)
  list(APPEND _pc_dirs ${_prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _pc_dirs "${_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Fully static executables: no libstdc++, libgcc or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and anything else that runs a built program) goes through Wine, quietly.
if(NOT DEFINED TRIMLET_WINEPREFIX AND DEFINED ENV{TRIMLET_WINEPREFIX})
  set(TRIMLET_WINEPREFIX "$ENV{TRIMLET_WINEPREFIX}")
endif()
set(_wine_env WINEDEBUG=-all)
if(TRIMLET_WINEPREFIX)
  list(APPEND _wine_env WINEPREFIX=${TRIMLET_WINEPREFIX})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${_wine_env} /usr/lib/wine/wine64)
