# The include check on a small tree: it names an include from one feature
# into another, one that runs up a layer and one from the service into the
# device's repositories, and passes the includes the layers allow.
#   cmake -DCHECK=<check script> -DWORK=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run_check wrong_file wrong_text)
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/src/core/money.h "")
  file(WRITE ${WORK}/src/data/store.h "#include \"core/money.h\"\n")
  file(WRITE ${WORK}/src/features/shared/sentences.h "#include \"core/money.h\"\n")
  file(WRITE ${WORK}/src/features/sale/sale.h "#include \"features/shared/sentences.h\"\n#include \"data/store.h\"\n")
  file(WRITE ${WORK}/src/features/ledger/ledger.h "#include \"ledger_parts.h\"\n")
  file(WRITE ${WORK}/src/features/ledger/ledger_parts.h "")
  file(WRITE ${WORK}/src/service/ledger.h "#include \"core/money.h\"\n")
  file(WRITE ${WORK}/src/ui/app/pages.h "#include \"features/sale/sale.h\"\n#include \"features/ledger/ledger.h\"\n")
  if(wrong_file)
    file(APPEND ${WORK}/src/${wrong_file} "${wrong_text}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/src -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(wrong_file AND (result EQUAL 0 OR NOT error MATCHES "${wrong_file} includes"))
    message(FATAL_ERROR "The check let ${wrong_file} pass with ${wrong_text} (result ${result}):\n${error}")
  endif()
  if(NOT wrong_file AND NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused includes the layers allow:\n${error}")
  endif()
endfunction()

run_check("" "")
run_check(features/sale/sale.h "#include \"features/ledger/ledger.h\"")
run_check(features/shared/sentences.h "#include \"features/sale/sale.h\"")
run_check(core/money.h "#include \"data/store.h\"")
run_check(data/store.h "#include \"ui/app/pages.h\"")
run_check(service/ledger.h "#include \"data/store.h\"")
