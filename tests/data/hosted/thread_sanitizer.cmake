# The authorized workspace's shared state under its threads again, built
# with ThreadSanitizer so that a race between the writes' checks and the UI
# thread's renewals fails the run. Only the sources the test reaches are
# built a second time, instrumented; Qt and the other layers are linked as
# they are, which is why the test keeps Qt's thread pool and futures out of
# its threads: TSan cannot see the hand-overs inside an uninstrumented Qt.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32)
  return()
endif()
find_package(OpenSSL 3 REQUIRED)
set(hosted_thread_units
  authorization_clock authorization_state offline_grant_payload offline_grant_policy offline_grant_record
  offline_grant_store offline_grant_verifier)
list(TRANSFORM hosted_thread_units PREPEND ${PROJECT_SOURCE_DIR}/src/data/hosted/)
list(TRANSFORM hosted_thread_units APPEND .cpp)
set(hosted_thread_tests_folder ${CMAKE_CURRENT_SOURCE_DIR}/data/hosted)
add_executable(hosted_thread_tests ${hosted_thread_units}
  ${hosted_thread_tests_folder}/authorization_state_threads_test.cpp
  ${hosted_thread_tests_folder}/grant_test_support.cpp
  ${hosted_thread_tests_folder}/workspace_test_support.cpp)
target_include_directories(hosted_thread_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(hosted_thread_tests PRIVATE -fsanitize=thread)
target_link_options(hosted_thread_tests PRIVATE -fsanitize=thread)
target_link_libraries(hosted_thread_tests PRIVATE carvelo_data carvelo_service OpenSSL::Crypto GTest::gtest
                                                  GTest::gtest_main)
# GCC 12's sanitizer cannot map its shadow memory on kernels that randomise
# addresses with more bits than it expects; without randomisation it can.
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  add_test(NAME HostedThreads.AuthorizationStateUnderThreadSanitizer
           COMMAND ${SETARCH_PROGRAM} ${CMAKE_SYSTEM_PROCESSOR} -R $<TARGET_FILE:hosted_thread_tests>)
else()
  add_test(NAME HostedThreads.AuthorizationStateUnderThreadSanitizer COMMAND hosted_thread_tests)
endif()
set_tests_properties(HostedThreads.AuthorizationStateUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
