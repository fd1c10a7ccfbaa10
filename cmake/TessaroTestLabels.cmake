# Every test carries a label of what it tests, so that a stage of the test command or the quick
# loop can pick it (ctest -L <label>):
#   unit         pure checks: no simulator, well under a second each (the quick loop)
#   integration  the library, C interface, command line, Python package or simulator against
#                simulated modules
#   tool         Vorlith
#   package      installs, consumer projects, packaging checks
#   windows      the mingw build's tests under wine
#   fuzz         the fuzzers' seed corpora, replayed (these are unit tests too)
set(TESSARO_TEST_LABELS unit integration tool package windows fuzz)

# labels.every_test: fails when a test of the build tree has none of the labels, since such a
# test would run in no stage that picks tests by label.
function(tessaro_add_label_check)
    string(REPLACE ";" "," labels "${TESSARO_TEST_LABELS}")
    add_test(NAME labels.every_test
        COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DLABELS=${labels}
                -P ${PROJECT_SOURCE_DIR}/tests/support/check_labels.cmake
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(labels.every_test PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
