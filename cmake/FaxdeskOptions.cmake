# One interface target that carries the warning level and the strict defines
# every target of the project compiles with.
add_library(faxdesk_options INTERFACE)
target_compile_features(faxdesk_options INTERFACE cxx_std_20)
if(MSVC)
  # /utf-8: the sources are UTF-8; /permissive-: standard conformance.
  target_compile_options(faxdesk_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  target_compile_definitions(faxdesk_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
else()
  target_compile_options(faxdesk_options INTERFACE
    -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wno-missing-field-initializers)
endif()
target_compile_definitions(faxdesk_options INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  $<$<CONFIG:Debug>:QT_FORCE_ASSERTS>)
if(FAXDESK_WERROR)
  target_compile_options(faxdesk_options INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
if(FAXDESK_FUZZ)
  # Coverage instrumentation for libFuzzer everywhere; the fuzz targets link
  # the fuzzer's main themselves.
  set(FAXDESK_SANITIZE ON)
  target_compile_options(faxdesk_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(FAXDESK_SANITIZE)
  target_compile_options(faxdesk_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(faxdesk_options INTERFACE -fsanitize=address,undefined)
endif()

# faxdesk_add_test(<name> LABEL <label> SOURCES ... LIBS ...)
# A GoogleTest executable whose tests carry a CTest label per subsystem.
function(faxdesk_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE faxdesk_options faxdesk_test_support ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # The build and source folders reach the tests through compile definitions of
  # the test support library (test discovery keeps only one ENVIRONMENT entry).
endfunction()
