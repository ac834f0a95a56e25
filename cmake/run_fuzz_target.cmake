# Runs one libFuzzer target for CTest (see ifx_add_fuzz_target):
#   cmake -DFUZZER=<exe> -DSECONDS=<n> [-DCORPUS=<seeds> -DSCRATCH=<folder>] [-DDICT=<file>] -P run_fuzz_target.cmake
# The seeds are copied afresh into the scratch folder, the fuzzer's first (and only written)
# corpus folder, so every run starts from what is committed and none writes into the sources.
set(args -max_total_time=${SECONDS} -rss_limit_mb=2048 -print_final_stats=0)
if(DICT)
  list(APPEND args -dict=${DICT})
endif()
if(CORPUS)
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  file(COPY ${CORPUS}/ DESTINATION ${SCRATCH})
  list(APPEND args ${SCRATCH})
endif()
execute_process(COMMAND ${FUZZER} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} ended with ${rc}")
endif()
