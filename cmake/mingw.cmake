# Cross-builds for 64-bit Windows with MinGW-w64, against the libraries that scripts/setup prepares.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{KESTORIN_CACHE})
  set(KESTORIN_CACHE $ENV{KESTORIN_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KESTORIN_CACHE $ENV{XDG_CACHE_HOME}/kestorin-sftp)
else()
  set(KESTORIN_CACHE $ENV{HOME}/.cache/kestorin-sftp)
endif()

# The build directory keeps what it found in the cache, and a cache that has moved, or has been
# removed and prepared again, would leave it linking against libraries that are gone or stale. So it
# records which cache, and which preparation of it, it found them in, and looks again after a change.
file(TIMESTAMP ${KESTORIN_CACHE}/libcrypto.done libcrypto_made)
file(TIMESTAMP ${KESTORIN_CACHE}/googletest.done googletest_made)
set(cache_state "${KESTORIN_CACHE}|${libcrypto_made}|${googletest_made}")
if(DEFINED CACHE{KESTORIN_CACHE_STATE} AND NOT KESTORIN_CACHE_STATE STREQUAL cache_state)
  string(REGEX REPLACE "[|].*" "" old_cache "${KESTORIN_CACHE_STATE}")
  get_cmake_property(entries CACHE_VARIABLES)
  foreach(entry IN LISTS entries)
    string(FIND "${${entry}}" "${old_cache}/" at)
    if(at EQUAL 0)
      unset(${entry} CACHE)
    endif()
  endforeach()
endif()
set(KESTORIN_CACHE_STATE "${cache_state}" CACHE INTERNAL "Where the libraries were found, and when made")

list(APPEND CMAKE_FIND_ROOT_PATH ${KESTORIN_CACHE}/mingw /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing we build may need a DLL that Windows does not ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)

# The locale tells Wine how Unix file names are encoded. Without TMPDIR, which each test has its own
# of, all of them find the same Wine server. Wine's errors are kept, so that a program that fails
# under Wine without a word of its own still shows why.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u TMPDIR WINEPREFIX=${KESTORIN_CACHE}/wine WINEDEBUG=-all,err+all LC_ALL=C.UTF-8 wine)
