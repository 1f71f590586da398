# Fails when a source file under ROOT is built by no target: a file in a
# folder that no library's source list covers would otherwise be left out
# without a word.
#   cmake -DROOT=<folder> -DLISTED=<file, one built path per line> -P check_sources_built.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE present RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.h)
file(STRINGS ${LISTED} listed)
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
