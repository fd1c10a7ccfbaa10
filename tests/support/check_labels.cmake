# Every test of the build tree in the working directory carries at least one of the known
# labels: a test without one would never run in a stage or in the quick loop that picks tests
# by label. Run with -DCTEST=<ctest> -DLABELS=<a,b,...>.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," "|" alternatives "${LABELS}")

# ctest -N lists the tests; -LE leaves out those with a label the expression matches.
function(list_tests result)
    execute_process(COMMAND ${CTEST} -N ${ARGN} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "ctest -N ${ARGN} failed: ${errors}")
    endif()
    string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${listing}")
    list(TRANSFORM lines REPLACE "Test +#[0-9]+: " "")
    set(${result} "${lines}" PARENT_SCOPE)
endfunction()

list_tests(all)
list(LENGTH all count)
if(count EQUAL 0)
    message(FATAL_ERROR "ctest lists no test")
endif()
list_tests(unlabelled -LE "^(${alternatives})$")
if(unlabelled)
    list(JOIN unlabelled "\n  " text)
    message(FATAL_ERROR "tests with none of the labels ${LABELS}:\n  ${text}")
endif()
message(STATUS "${count} tests, each with one of the labels ${LABELS}")
