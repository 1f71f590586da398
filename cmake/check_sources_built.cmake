# Fails when a source file under ROOT is built by no target: a file in a
# folder that no library's source list covers would otherwise be left out
# without a word.
#   cmake -DROOT=<folder> -DLISTED=<file, one built path per line> -P check_sources_built.cmake
cmake_minimum_required(VERSION 3.25)
# LISTED may name several files, separated by "|"; UNBUILT names folders
# under ROOT that no target of this machine builds (separated the same way).
file(GLOB_RECURSE present RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.h)
string(REPLACE "|" ";" listed_files "${LISTED}")
set(listed)
foreach(listed_file IN LISTS listed_files)
  file(STRINGS ${listed_file} lines)
  list(APPEND listed ${lines})
endforeach()
if(DEFINED UNBUILT AND NOT UNBUILT STREQUAL "")
  string(REPLACE "|" ";" unbuilt_folders "${UNBUILT}")
  foreach(folder IN LISTS unbuilt_folders)
    list(FILTER present EXCLUDE REGEX "^${folder}/")
  endforeach()
endif()
set(unbuilt)
foreach(file IN LISTS present)
  if(NOT "${ROOT}/${file}" IN_LIST listed)
    list(APPEND unbuilt ${file})
  endif()
endforeach()
if(unbuilt)
  list(JOIN unbuilt "\n  " shown)
  message(FATAL_ERROR "These files under ${ROOT} belong to no target:\n  ${shown}")
endif()
