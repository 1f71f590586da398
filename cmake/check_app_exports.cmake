# Fails when the application library shows the host more than its entry
# point: each exported symbol of the program's own is bound by a lookup when
# the host loads the library, before the application can start.
#   cmake -DLIBRARY=<libapp.so> -DNM=<nm> -P check_app_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} RESULT_VARIABLE result OUTPUT_VARIABLE symbols
                ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The symbols of ${LIBRARY} could not be listed: ${error}")
endif()
if(NOT symbols MATCHES " carvelo_app_run\n")
  message(FATAL_ERROR "${LIBRARY} does not export carvelo_app_run.")
endif()
string(REGEX MATCHALL "[^\n]*7carvelo[^\n]*" own "${symbols}")
list(LENGTH own count)
if(count GREATER 0)
  list(SUBLIST own 0 5 some)
  list(JOIN some "\n" shown)
  message(FATAL_ERROR "${LIBRARY} exports ${count} of the program's own symbols, among them:\n${shown}")
endif()
