# The format check on a small tree: it passes formatted files and names the
# one file that is not, with the project's own style.
#   cmake -DCHECK=<check script> -DSTYLE=<.clang-format> -DWORK=<scratch folder> -P check_format_test.cmake
cmake_minimum_required(VERSION 3.25)

find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(NOT CLANG_FORMAT)
  message("SKIPPED: clang-format is not installed, so the format check is not tested")
  return()
endif()

function(run_check unformatted)
  file(REMOVE_RECURSE ${WORK})
  configure_file(${STYLE} ${WORK}/.clang-format COPYONLY)
  file(WRITE ${WORK}/src/core/money.h "#pragma once\n\nint cents(int rupees);\n")
  file(WRITE ${WORK}/tests/money_test.cpp "#include \"core/money.h\"\n\nint cents(int rupees) { return rupees * 100; }\n")
  if(unformatted)
    file(WRITE ${WORK}/${unformatted} "int   twice( int x ){return x*2;}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DCLANG_FORMAT=${CLANG_FORMAT} -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(unformatted AND (result EQUAL 0 OR NOT error MATCHES "${unformatted}"))
    message(FATAL_ERROR "The check let ${unformatted} pass (result ${result}):\n${error}")
  endif()
  if(unformatted AND error MATCHES "money")
    message(FATAL_ERROR "The check named a formatted file:\n${error}")
  endif()
  if(NOT unformatted AND NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused formatted files:\n${error}")
  endif()
endfunction()

run_check("")
run_check(src/data/twice.cpp)
run_check(tests/twice_test.h)
