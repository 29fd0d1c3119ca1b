# Builds the libFuzzer targets with clang (an external project, since the
# native build may use g++) and runs each on its seed corpus, then for a
# short bounded run. Native Linux builds only; skipped when clang or its
# fuzzer runtime is missing.
find_program(TORVA_CLANGXX NAMES clang++ clang++-14)
if(NOT TORVA_CLANGXX)
  message(STATUS "fuzz targets: clang++ not found, skipped")
  return()
endif()
include(ExternalProject)
set(TORVA_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${TORVA_FUZZ_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TORVA_CLANGXX} -DCMAKE_BUILD_TYPE=Debug
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${TORVA_FUZZ_DIR}/fs_search_fuzz ${TORVA_FUZZ_DIR}/partition_fuzz)

# The seeds are committed packed (make_fs_search_seeds.py); a setup test
# unpacks them into the build tree. Fuzzing writes new inputs into the first
# corpus folder: a scratch folder there too, never the committed seeds.
set(seeds ${TORVA_FUZZ_DIR}/seeds/fs_search)
set(scratch ${TORVA_FUZZ_DIR}/fs_search_new)
add_test(NAME fs_search_fuzz_unpack
         COMMAND ${CMAKE_COMMAND} -E chdir ${TORVA_FUZZ_DIR}/seeds
                 ${CMAKE_COMMAND} -E tar xf ${CMAKE_CURRENT_LIST_DIR}/fs_search_seeds.tar.xz)
add_test(NAME fs_search_fuzz_scratch COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch} ${TORVA_FUZZ_DIR}/seeds)
set_tests_properties(fs_search_fuzz_scratch PROPERTIES FIXTURES_SETUP fs_search_dirs)
set_tests_properties(fs_search_fuzz_unpack PROPERTIES FIXTURES_SETUP fs_search_seeds FIXTURES_REQUIRED fs_search_dirs)
add_test(NAME fs_search_fuzz_seeds
         COMMAND ${TORVA_FUZZ_DIR}/fs_search_fuzz -runs=0 ${seeds})
add_test(NAME fs_search_fuzz_bounded
         COMMAND ${TORVA_FUZZ_DIR}/fs_search_fuzz -seed=1 -runs=20000 -max_total_time=30 -rss_limit_mb=2048
                 -artifact_prefix=${TORVA_FUZZ_DIR}/ ${scratch} ${seeds})
set_tests_properties(fs_search_fuzz_seeds fs_search_fuzz_bounded PROPERTIES
                     FIXTURES_REQUIRED "fs_search_dirs;fs_search_seeds" TIMEOUT 300)

# The partition-table readers, the same way (seeds: make_partition_seeds.py).
set(part_seeds ${TORVA_FUZZ_DIR}/seeds/partition)
set(part_scratch ${TORVA_FUZZ_DIR}/partition_new)
add_test(NAME partition_fuzz_unpack
         COMMAND ${CMAKE_COMMAND} -E chdir ${TORVA_FUZZ_DIR}/seeds
                 ${CMAKE_COMMAND} -E tar xf ${CMAKE_CURRENT_LIST_DIR}/partition_seeds.tar.xz)
add_test(NAME partition_fuzz_scratch COMMAND ${CMAKE_COMMAND} -E make_directory ${part_scratch} ${TORVA_FUZZ_DIR}/seeds)
set_tests_properties(partition_fuzz_scratch PROPERTIES FIXTURES_SETUP partition_dirs)
set_tests_properties(partition_fuzz_unpack PROPERTIES FIXTURES_SETUP partition_seeds FIXTURES_REQUIRED partition_dirs)
add_test(NAME partition_fuzz_seeds COMMAND ${TORVA_FUZZ_DIR}/partition_fuzz -runs=0 ${part_seeds})
add_test(NAME partition_fuzz_bounded
         COMMAND ${TORVA_FUZZ_DIR}/partition_fuzz -seed=1 -runs=20000 -max_total_time=30 -rss_limit_mb=2048
                 -artifact_prefix=${TORVA_FUZZ_DIR}/ ${part_scratch} ${part_seeds})
set_tests_properties(partition_fuzz_seeds partition_fuzz_bounded PROPERTIES
                     FIXTURES_REQUIRED "partition_dirs;partition_seeds" TIMEOUT 300)
