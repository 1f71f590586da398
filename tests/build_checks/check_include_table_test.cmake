# The table check on copies of the project's table and rules: it passes them
# as they are, names the row that allows more or less than its rule and the
# area without a row, and, after a rule alone changes, names that area's row.
#   cmake -DCHECK=<check script> -DTABLE=<CONTRIBUTING.md> -DWORK=<scratch folder> -P check_include_table_test.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(check_folder ${CHECK} DIRECTORY)
file(READ ${TABLE} table)
file(READ ${check_folder}/include_rules.cmake rules)

# table_edit: a regular expression and its replacement for the table's text;
# extra_rule: a line added to the rules; wrong: what the failure must name.
function(run_check table_edit replacement extra_rule wrong)
  file(REMOVE_RECURSE ${WORK})
  set(edited "${table}")
  if(table_edit)
    string(REGEX REPLACE "${table_edit}" "${replacement}" edited "${table}")
    if(edited STREQUAL table)
      message(FATAL_ERROR "The edit ${table_edit} changed nothing in ${TABLE}.")
    endif()
  endif()
  file(WRITE ${WORK}/CONTRIBUTING.md "${edited}")
  file(WRITE ${WORK}/include_rules.cmake "${rules}\n${extra_rule}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${WORK}/CONTRIBUTING.md -DRULES=${WORK}/include_rules.cmake
                          -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(wrong AND (result EQUAL 0 OR NOT error MATCHES "${wrong}"))
    message(FATAL_ERROR "The check did not name ${wrong} (result ${result}):\n${error}")
  endif()
  if(NOT wrong AND NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused the project's own table:\n${error}")
  endif()
endfunction()

run_check("" "" "" "")
# A feature's row that allows the sync folder, which its rule forbids.
run_check("(\\| `src/features/<area>` \\|[^\n]*)`features/shared` \\|" "\\1`features/shared`, `data/sync` |" ""
          "`src/features/<area>` may include")
# The row of the service without the ledger's wire forms.
run_check("(\\| `src/service` \\|[^\n]*)`core`, `ledger_wire` \\|" "\\1`core` |" "" "`src/service` may include")
# The application library's entry without a row.
run_check("\\| `src/main\\.cpp` \\|[^\n]*\n" "" "" "the area \\. has no row")
# A rule that allows more than the table says.
run_check("" "" "set(CARVELO_MAY_INCLUDE_service core ledger_wire documents service)" "`src/service` may include")
