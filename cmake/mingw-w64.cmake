# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The POSIX thread model gives std::thread and
# std::mutex.
#
#   cmake --preset mingw && cmake --build --preset mingw && ctest --preset mingw
#
# Without FAXDESK_WIN_DEPS (the platform layer and haltapp only) everything is
# linked statically, so the executables need no DLL beside them. With it (the
# cache folder of scripts/windows-deps.sh: Qt, libtiff, OpenSSL, zlib,
# GoogleTest) the whole program is built against Qt's DLLs, which are copied
# beside the executables with the compiler's runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FAXDESK_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${FAXDESK_MINGW_TRIPLET}-gcc-posix ${FAXDESK_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FAXDESK_MINGW_TRIPLET}-g++-posix ${FAXDESK_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FAXDESK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FAXDESK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FAXDESK_WIN_DEPS)
if(FAXDESK_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FAXDESK_WIN_DEPS})
  # Qt's build tools (moc, rcc, uic) are Debian's own, of the same version.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Windows executables built here (tests included) run under Wine, through a
# wrapper that keeps Wine's background processes off the test's output.
find_program(FAXDESK_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(FAXDESK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()
