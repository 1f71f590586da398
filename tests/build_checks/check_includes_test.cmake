# The include check on a small tree: it names an include from one feature
# into another, one that runs up a layer, one from the service into the
# device's repositories and those past the signed-in session's folder, each
# quoted and in angle brackets, and passes the includes the layers allow and
# the system and library headers, a feature's <linux/limits.h> beside a host
# folder of that name included. Then, in one run over a tree with a folder
# for every area, each area's row of the table below: an include the rules
# allow passes and one they forbid fails, in either form.
#   cmake -DCHECK=<check script> -DWORK=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run_check wrong_file wrong_text)
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/src/core/support/money.h "")
  file(WRITE ${WORK}/src/data/store.h "#include \"core/support/money.h\"\n")
  file(WRITE ${WORK}/src/features/shared/sentences.h "#include \"core/support/money.h\"\n")
  file(WRITE ${WORK}/src/features/sale/sale.h "#include \"features/shared/sentences.h\"\n#include \"data/store.h\"\n")
  file(WRITE ${WORK}/src/features/ledger/ledger.h "#include \"ledger_parts.h\"\n")
  file(WRITE ${WORK}/src/features/ledger/ledger_parts.h "")
  file(WRITE ${WORK}/src/service/ledger.h "#include \"core/support/money.h\"\n")
  file(WRITE ${WORK}/src/ui/app/pages.h "#include \"features/sale/sale.h\"\n#include \"features/ledger/ledger.h\"\n")
  # The signed-in session over the hosted client, made by the app root.
  file(WRITE ${WORK}/src/data/hosted/client.h "#include \"data/store.h\"\n")
  file(WRITE ${WORK}/src/app/scope.h "#include \"data/store.h\"\n")
  file(WRITE ${WORK}/src/app/session/session.h "#include \"app/scope.h\"\n#include \"data/hosted/client.h\"\n")
  file(APPEND ${WORK}/src/ui/app/pages.h "#include \"app/session/session.h\"\n")
  # Project headers in angle brackets, and system and library ones: only the
  # host programs look in the host folder, so a feature's <linux/limits.h>
  # is the system's.
  file(WRITE ${WORK}/src/host/portable/core.h "")
  file(WRITE ${WORK}/src/host/linux/limits.h "")
  file(WRITE ${WORK}/src/host/linux/window.h "#include <portable/core.h>\n#include <limits.h>\n")
  file(WRITE ${WORK}/src/features/sale/sale_parts.h
       "#include <QString>\n#include <openssl/evp.h>\n#include <linux/limits.h>\n#include <core/support/money.h>\n")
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
run_check(core/support/money.h "#include \"data/store.h\"")
run_check(data/store.h "#include \"ui/app/pages.h\"")
run_check(service/ledger.h "#include \"data/store.h\"")
run_check(features/sale/sale.h "#include \"app/session/session.h\"")
run_check(ui/shell/frame.h "#include \"app/session/session.h\"")
run_check(app/scope.h "#include \"data/hosted/client.h\"")
run_check(features/sale/sale.h "#include <features/ledger/ledger.h>")
run_check(core/support/money.h "#include <data/store.h>")
run_check(service/ledger.h "#include <data/store.h>")
run_check(features/sale/sale.h "#include <app/session/session.h>")
run_check(app/scope.h "#include <data/hosted/client.h>")
run_check(features/sale/sale.h "#include <data/hosted/client.h>")
run_check(host/portable/core.h "#include <linux/window.h>")

# Area, a folder it may include, a folder it may not. Every area of the rules
# has a row; "features/*" is written as the feature folder "features/sale".
set(rows
  "core/support      core/support     core/records"
  "core/async        core/support     core/records"
  "core/formatting   core/support     core/records"
  "core/records      core/support     core/formatting"
  "core/codec        core/records     core/queries"
  "core/queries      core/formatting  core/engine"
  "core/engine       core/queries     core/invoices"
  "core/invoices     core/queries     core/engine"
  "core/invoices     core/formatting  core/codec"
  "channel           channel          core/support"
  "branding          branding         core/support"
  "ledger_wire       core/engine      data"
  "documents         core/invoices    data"
  "data/local        data/auth        data/hosted"
  "data/hosted       data/auth        data/local"
  "data/sync         data/hosted      app"
  "data/auth         core/support     data"
  "data/export       core/support     data"
  "data              core/engine      data/local"
  "data              data/auth        data/local"
  "app/session       data/hosted      ui/design_system"
  "app               data             ui/design_system"
  "app               data/auth        data/sync"
  "embedding         embedding        channel"
  "ui/design_system  core/formatting  app"
  "ui/design_system  branding         channel"
  "features/shared   data/auth        features/sale"
  "features/sale     data/auth        data/local"
  "features/sale     features/shared  features/ledger"
  "ui/shell          features/sale    ui/app"
  "ui/app            ui/shell         data/local"
  "service           ledger_wire      data"
  "host/portable     channel          host/linux"
  "host/linux        host/portable    host/win"
  "host/linux        branding         ui/design_system"
  "host/win          embedding        host/linux"
  "host/win          host/portable    ui/app"
  ".                 ui/app           app")

get_filename_component(check_folder ${CHECK} DIRECTORY)
include(${check_folder}/include_rules.cmake)
set(tree ${WORK}/table)
file(REMOVE_RECURSE ${tree})
set(covered)
set(index 0)
foreach(row IN LISTS rows)
  string(REGEX MATCHALL "[^ ]+" fields "${row}")
  list(GET fields 0 area)
  list(GET fields 1 allowed)
  list(GET fields 2 forbidden)
  list(APPEND covered ${area})
  foreach(folder ${area} ${allowed} ${forbidden})
    file(WRITE ${tree}/${folder}/target.h "")
  endforeach()
  file(WRITE ${tree}/${area}/row_${index}_may.h "#include \"${allowed}/target.h\"\n#include <${allowed}/target.h>\n")
  file(WRITE ${tree}/${area}/row_${index}_may_not.h "#include \"${forbidden}/target.h\"\n")
  file(WRITE ${tree}/${area}/row_${index}_may_not_angled.h "#include <${forbidden}/target.h>\n")
  math(EXPR index "${index} + 1")
endforeach()
foreach(area IN LISTS CARVELO_INCLUDE_AREAS)
  string(REPLACE "features/*" "features/sale" area ${area})
  if(NOT area IN_LIST covered)
    message(FATAL_ERROR "The area ${area} has no row in the table of this test.")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
if(error MATCHES "row_[0-9]+_may\\.h includes")
  message(FATAL_ERROR "The check refused an include the rules allow:\n${error}")
endif()
set(index 0)
foreach(row IN LISTS rows)
  foreach(form may_not may_not_angled)
    if(result EQUAL 0 OR NOT error MATCHES "row_${index}_${form}\\.h includes")
      message(FATAL_ERROR
              "The check let the forbidden include of row \"${row}\" pass (${form}, result ${result}):\n${error}")
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()
