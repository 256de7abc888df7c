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
    -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wno-missing-field-initializers
    -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
endif()
# Strings: every conversion between bytes and text names its encoding, and
# concatenations build one string. Deprecated API is an error up to the Qt we
# build on (Debian 12 has 6.4; Qt 6.5 renamed the switch, so both are set).
# Tests opt out of the three casts (target property FAXDESK_PLAIN_LITERALS): their
# tables of expected texts are ASCII literals compared with what the code under
# test produced, and read best as plain "..." strings.
set(faxdesk_product_only $<NOT:$<BOOL:$<TARGET_PROPERTY:FAXDESK_PLAIN_LITERALS>>>)
target_compile_definitions(faxdesk_options INTERFACE
  $<${faxdesk_product_only}:QT_NO_CAST_FROM_ASCII>
  $<${faxdesk_product_only}:QT_NO_CAST_TO_ASCII>
  $<${faxdesk_product_only}:QT_NO_CAST_FROM_BYTEARRAY>
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_DISABLE_DEPRECATED_UP_TO=0x060400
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
  set_target_properties(${name} PROPERTIES FAXDESK_PLAIN_LITERALS ON)
  target_link_libraries(${name} PRIVATE faxdesk_options faxdesk_test_support ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under Wine: one process for the whole executable (a Wine start costs
    # seconds), in the test prefix that the wine fixture of tests/win32 makes.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  # Rows of a parameterised test are named by their instantiation's name
  # generator; NO_PRETTY_VALUES keeps the printed parameter out of the name.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # The build and source folders reach the tests through compile definitions of
  # the test support library (test discovery keeps only one ENVIRONMENT entry).
endfunction()

# Large text: the tests of a window test executable that match FILTER (its form
# contracts) run again at 150 % and 200 % (QT_SCALE_FACTOR), one CTest test per
# factor, with the label of the executable and "scale".
function(faxdesk_add_scaled_test name label filter)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  foreach(factor 1.5 2)
    add_test(NAME ${name}_scale_${factor} COMMAND ${name} --gtest_filter=${filter})
    set_tests_properties(${name}_scale_${factor} PROPERTIES
      LABELS "${label};scale" TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${factor}")
  endforeach()
endfunction()
