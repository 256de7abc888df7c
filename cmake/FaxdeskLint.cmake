# The static checks, as CTest tests with the label "lint" (switched on by the
# ci preset: clang-tidy reads that build's compile_commands.json). Both skip
# (exit code 77) when their tool is missing, unless CI=true; docs/lint.md says
# how to run them by hand.

add_test(NAME lint.clang-tidy
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/tidy.sh ${CMAKE_BINARY_DIR})
# Both cores for the whole run (run-clang-tidy -j2), so it runs beside no other test.
set_tests_properties(lint.clang-tidy PROPERTIES
  LABELS lint TIMEOUT 1800 PROCESSORS 2 SKIP_RETURN_CODE 77)

add_test(NAME lint.clang-format COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-format.sh)
set_tests_properties(lint.clang-format PROPERTIES LABELS lint TIMEOUT 300 SKIP_RETURN_CODE 77)

# Every code name the docs mention exists in the sources (scripts/check-doc-names.py).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.doc-names
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-doc-names.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(lint.doc-names PROPERTIES LABELS lint TIMEOUT 60)
endif()

# Every text shown in a box, balloon or status line comes from the message
# lookup, not a literal (scripts/check-untranslated.py).
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.untranslated
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-untranslated.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(lint.untranslated PROPERTIES LABELS lint TIMEOUT 60)
endif()
