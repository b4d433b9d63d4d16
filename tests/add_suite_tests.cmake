# Writes the CTest entries of one test program from the tests it lists (run after the program is
# linked): one entry per suite, "<program>:<Suite>.*", which runs the suite's tests together in
# one process, and for the suites named in SLOW_SUITES one entry per test, "<Suite>.<Test>", so
# that ctest -j spreads the long ones. A suite's entry prints only its failures (--gtest_brief),
# each under the failing test's name, and fails when any of its tests fails.
#
# Variables: TEST_EXECUTABLE, TEST_TARGET (the program's name), SLOW_SUITES (suite names
# separated by ":"), TEST_ENVIRONMENT (NAME=VALUE items separated by ":"), WORKING_DIR,
# CTEST_FILE (the file written).
cmake_policy(VERSION 3.20)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIR}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Parameter comments ("  # GetParam() = ...") may hold any character; test and suite names
# hold none of those that CMake lists or ctest names treat specially.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;\\\\\"]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE ":" ";" slow "${SLOW_SUITES}")
string(REPLACE ":" ";" environment "${TEST_ENVIRONMENT}")

set(script "")
set(suite "")
set(seen_slow "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ][^ ]*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    if(bare IN_LIST slow)
      set(suite_is_slow TRUE)
      list(APPEND seen_slow "${bare}")
    else()
      set(suite_is_slow FALSE)
      set(name "${TEST_TARGET}:${suite}.*")
      string(APPEND script "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
                           "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIR}]=]"
                           " ENVIRONMENT [=[${environment}]=])\n")
    endif()
  elseif(suite_is_slow AND line MATCHES "^  ([^ ]+)")
    set(name "${suite}.${CMAKE_MATCH_1}")
    string(APPEND script "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${name}]=])\n"
                         "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIR}]=]"
                         " ENVIRONMENT [=[${environment}]=])\n")
  endif()
endforeach()

# A slow suite that is no longer there is a stale list: say so rather than silently run nothing.
foreach(s IN LISTS slow)
  if(NOT s IN_LIST seen_slow)
    message(FATAL_ERROR "${TEST_TARGET}: the slow suite ${s} has no tests; update tests/CMakeLists.txt")
  endif()
endforeach()

file(WRITE "${CTEST_FILE}" "${script}")
