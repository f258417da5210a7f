# libFuzzer targets for the job server: the frame decoder and dispatcher
# (frame_fuzz.cpp) and the whole request path on a store in memory
# (request_fuzz.cpp), with coverage instrumentation of the job server
# libraries they drive. Built only with -DKESTRAVON_FUZZ=ON and clang, in a
# build folder of its own:
#   ninja -C build-fuzz jobserver_frame_fuzz jobserver_request_fuzz
#   build-fuzz/bin/jobserver_request_fuzz -max_total_time=60
if(KESTRAVON_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT TARGET jobserver_frame_fuzz)
  set(jobserver_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  foreach(library kv_jobserver_engine kv_jobserver_auth kv_jobserver_protocol kv_jobserver_storage)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${jobserver_fuzz_flags})
  endforeach()
  add_executable(jobserver_frame_fuzz ${CMAKE_CURRENT_LIST_DIR}/frame_fuzz.cpp)
  target_compile_options(jobserver_frame_fuzz PRIVATE -fsanitize=fuzzer ${jobserver_fuzz_flags})
  target_link_options(jobserver_frame_fuzz PRIVATE -fsanitize=fuzzer ${jobserver_fuzz_flags})
  target_link_libraries(jobserver_frame_fuzz PRIVATE kv_jobserver_protocol)
  add_executable(jobserver_request_fuzz ${CMAKE_CURRENT_LIST_DIR}/request_fuzz.cpp)
  target_compile_options(jobserver_request_fuzz PRIVATE -fsanitize=fuzzer ${jobserver_fuzz_flags})
  target_link_options(jobserver_request_fuzz PRIVATE -fsanitize=fuzzer ${jobserver_fuzz_flags})
  target_link_libraries(jobserver_request_fuzz PRIVATE kv_jobserver_protocol kv_jobserver_storage)
endif()
