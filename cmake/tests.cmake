# The ways a test joins the suite. Every test carries one of the labels
#   unit     GoogleTest cases and other checks that run no program of ours: seconds in all
#   e2e      the built programs end to end, against kt7-sim on a pseudo-terminal
#   wine     the Windows build under Wine
#   dosbox   NVSDOS.COM in DOSBox
#   browser  the bench page in a headless browser
#   guest    the programs in a QEMU guest, on the kernel's own serial drivers
# so that `ctest -L unit` runs the fast ones; tests/style checks that none goes without.

# kt7_add_unit_tests(<target> <prefix>): the GoogleTest cases of <target>, each
# a test named <prefix><suite>.<case>.
function(kt7_add_unit_tests target prefix)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit
                       ENVIRONMENT XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data/${target})
endfunction()

# kt7_add_script_test(NAME <name> TIMEOUT <seconds> COMMAND <script> [<argument>...]
#                     [ENVIRONMENT <VARIABLE=value>...] [SKIP_RETURN_CODE <code>] [LABELS <label>...])
# A test that runs a bash script against the built programs, labelled e2e unless
# LABELS names its test bed. Every such script
# finds the programs through KT7_BIN and the shared shell helpers through
# KT7_TEST_LIB; a generous TIMEOUT is required, as CI may run on two loaded cores.
function(kt7_add_script_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;TIMEOUT;SKIP_RETURN_CODE" "COMMAND;ENVIRONMENT;LABELS")
  if(NOT test_NAME OR NOT test_TIMEOUT OR NOT test_COMMAND)
    message(FATAL_ERROR "kt7_add_script_test: NAME, TIMEOUT and COMMAND are required")
  endif()
  add_test(NAME ${test_NAME} COMMAND bash ${test_COMMAND})
  # kt7 keeps its service record in the user's data folder: each test gets
  # a folder of its own, so that no test writes into the user's record nor
  # waits for another test's.
  set(environment
    KT7_BIN=${CMAKE_BINARY_DIR}/bin
    KT7_TEST_LIB=${CMAKE_SOURCE_DIR}/tests/lib
    XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data/${test_NAME}
    ${test_ENVIRONMENT})
  # A clean build has no run times for ctest to start the longest tests first
  # by: the time limit stands in for them, so that a long case does not start
  # last and hold up a parallel run on its own.
  set_tests_properties(${test_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${test_TIMEOUT}
                       COST ${test_TIMEOUT})
  if(DEFINED test_SKIP_RETURN_CODE)
    set_tests_properties(${test_NAME} PROPERTIES SKIP_RETURN_CODE ${test_SKIP_RETURN_CODE})
  endif()
  if(NOT test_LABELS)
    set(test_LABELS e2e)
  endif()
  set_tests_properties(${test_NAME} PROPERTIES LABELS "${test_LABELS}")
endfunction()

# kt7_script_cases(<script> <seconds> <names> <limits>): the cases the
# script defines, one function each (bash "case_NAME() {", Python
# "def case_NAME(...):"), in its order, and the time limit of each: the one
# its definition line ends with ("# 600 s"), else <seconds>. The script is
# the one list of its cases; CMake configures again when it changes.
function(kt7_script_cases script default names_var limits_var)
  file(STRINGS ${script} definitions REGEX "^(def )?case_[a-z0-9_]+\\(")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  set(names "")
  set(limits "")
  foreach(line IN LISTS definitions)
    if(line MATCHES "^(def )?case_([a-z0-9_]+)\\((\\) \\{|[^)]*\\):)( *# ([0-9]+) s)?$")
      list(APPEND names ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_5)
        list(APPEND limits ${CMAKE_MATCH_5})
      else()
        list(APPEND limits ${default})
      endif()
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${script} defines no case_NAME function")
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${limits_var} ${limits} PARENT_SCOPE)
endfunction()

# kt7_add_script_cases(<prefix> <script> <seconds> [ENVIRONMENT ...] [SKIP_RETURN_CODE <code>]
#                      [LABELS ...] [EXCEPT <case>...] [DEFINED_IN <file>] [ARGS <argument>...]):
# one script test a case the script (or the file it runs, DEFINED_IN)
# defines (kt7_script_cases), named <prefix>.<case>, each run as
# `<script> [<argument>...] <case>` with its own time limit; KT7_ADDED_TESTS
# names them after.
function(kt7_add_script_cases prefix script default)
  cmake_parse_arguments(PARSE_ARGV 3 cases "" "SKIP_RETURN_CODE;DEFINED_IN" "ENVIRONMENT;LABELS;EXCEPT;ARGS")
  set(definitions ${script})
  if(cases_DEFINED_IN)
    set(definitions ${cases_DEFINED_IN})
  endif()
  kt7_script_cases(${definitions} ${default} names limits)
  set(extra "")
  if(DEFINED cases_SKIP_RETURN_CODE)
    list(APPEND extra SKIP_RETURN_CODE ${cases_SKIP_RETURN_CODE})
  endif()
  if(cases_LABELS)
    list(APPEND extra LABELS ${cases_LABELS})
  endif()
  if(cases_ENVIRONMENT)
    list(APPEND extra ENVIRONMENT ${cases_ENVIRONMENT})
  endif()
  set(added "")
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET names ${index} case)
    list(GET limits ${index} limit)
    if(NOT case IN_LIST cases_EXCEPT)
      kt7_add_script_test(NAME ${prefix}.${case} TIMEOUT ${limit} COMMAND ${script} ${cases_ARGS} ${case}
                          ${extra})
      list(APPEND added ${prefix}.${case})
    endif()
  endforeach()
  set(KT7_ADDED_TESTS ${added} PARENT_SCOPE)
endfunction()

# kt7_add_adapter_cases(<prefix> <script> <seconds> LATENCIES <ms>... CASES <case>... [ENVIRONMENT ...]):
# the cases again with every kt7-sim handing its bytes over in packets as a
# USB serial adapter does, every <ms> ms, the period jittered by ±50 %
# (--latency <ms>:0.5), named <prefix>.adapter<ms>.<case>. The cases must come
# out as they do on a plain line.
function(kt7_add_adapter_cases prefix script limit)
  cmake_parse_arguments(PARSE_ARGV 3 adapter "" "" "LATENCIES;CASES;ENVIRONMENT")
  foreach(latency ${adapter_LATENCIES})
    foreach(case ${adapter_CASES})
      kt7_add_script_test(NAME ${prefix}.adapter${latency}.${case} TIMEOUT ${limit} COMMAND ${script} ${case}
                          ENVIRONMENT "KT7_SIM_EXTRA=--latency ${latency}:0.5" ${adapter_ENVIRONMENT})
    endforeach()
  endforeach()
endfunction()
