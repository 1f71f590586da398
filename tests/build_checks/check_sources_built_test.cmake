# The unbuilt-source check on a small tree: it names a file no target lists
# and passes once every file is listed.
#   cmake -DCHECK=<check script> -DWORK=<scratch folder> -P check_sources_built_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/src/lib/built.cpp "")
file(WRITE ${WORK}/src/lib/built.h "")
file(WRITE ${WORK}/src/left_out/forgotten.cpp "")

function(run_check listed expect_failure)
  file(WRITE ${WORK}/listed.txt "${listed}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/src -DLISTED=${WORK}/listed.txt -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(expect_failure AND (result EQUAL 0 OR NOT error MATCHES "left_out/forgotten.cpp"))
    message(FATAL_ERROR "The check let an unbuilt file pass (result ${result}):\n${error}")
  endif()
  if(NOT expect_failure AND NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused a tree whose files are all built:\n${error}")
  endif()
  if(expect_failure AND error MATCHES "built\\.(cpp|h)")
    message(FATAL_ERROR "The check named a built file:\n${error}")
  endif()
endfunction()

run_check("${WORK}/src/lib/built.cpp\n${WORK}/src/lib/built.h\n" TRUE)
run_check("${WORK}/src/lib/built.cpp\n${WORK}/src/lib/built.h\n${WORK}/src/left_out/forgotten.cpp\n" FALSE)
