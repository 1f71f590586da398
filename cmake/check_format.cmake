# Fails on a C++ file that clang-format, with the project's .clang-format,
# would change. Without clang-format it says why it checked nothing, which
# ctest reports as skipped.
#   cmake -DROOT=<source tree> [-DCLANG_FORMAT=<program>] [-DFOLDERS="src;tests"] -P check_format.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT FOLDERS)
  set(FOLDERS src tests bench fuzz)
endif()
if(NOT CLANG_FORMAT)
  # Debian 12's clang-format is version 14; a newer one formats some lines differently.
  find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
endif()
if(NOT CLANG_FORMAT)
  message("SKIPPED: clang-format is not installed, so the format of the sources is not checked")
  return()
endif()

set(files "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  list(APPEND files ${found})
endforeach()
list(SORT files)

# A few hundred files per call keeps the command line short.
set(unformatted "")
list(LENGTH files count)
set(start 0)
while(start LESS count)
  list(SUBLIST files ${start} 300 batch)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --style=file ${batch}
                  WORKING_DIRECTORY ${ROOT} ERROR_VARIABLE report OUTPUT_QUIET)
  string(REGEX MATCHALL "[^\n]+: warning: code should be clang-formatted" lines "${report}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: warning:.*" "" file "${line}")
    list(APPEND unformatted ${file})
  endforeach()
  math(EXPR start "${start} + 300")
endwhile()
list(REMOVE_DUPLICATES unformatted)

if(unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "These files are not formatted (run ${CLANG_FORMAT} -i on them):\n  ${listed}")
endif()
list(LENGTH files checked)
message(STATUS "${checked} files are formatted")
