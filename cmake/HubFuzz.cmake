# Fuzz targets for the readers of files that come from outside.
#
# hub_fuzz_target(<name> SOURCES ... [DEPS ...] SEEDS <dir> FINDINGS <dir>
#                 [DICT <file>] [LABEL <label>] [OPTIONS <libFuzzer option>...]
#                 [MODULE <hub module> MODULE_SOURCES ...])
#   The sources define LLVMFuzzerTestOneInput. MODULE_SOURCES are the few
#   sources of MODULE the target reads with: the libFuzzer program compiles
#   them itself (the rest of the module may need what the fuzzing compiler
#   does not build), the normal build links MODULE, whose files are already
#   compiled with the build's sanitizers, rather than compiling them again
#   with the test code's lighter flags. In the normal build the target
#   fuzz_<name> links them with a replay main, and the CTest test fuzz_<name>
#   (labels <label> and "fuzz") feeds every file in SEEDS and FINDINGS through
#   that same function under the build's sanitizers: a past crash stays fixed.
#   With HUB_FUZZ=ON (scripts/fuzz.sh builds that tree with clang) fuzz_<name>
#   is the libFuzzer program itself, and the folders it reads and writes are
#   recorded in fuzz-targets/<name>.env for the script, with OPTIONS, which
#   scripts/fuzz.sh passes to every run of the target. Relative paths are
#   taken from the calling folder; FINDINGS holds the inputs that once crashed
#   (files whose names begin with "." are not inputs).
option(HUB_FUZZ "Build fuzz targets as libFuzzer programs (clang; see scripts/fuzz.sh)" OFF)

function(hub_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS;FINDINGS;DICT;LABEL;MODULE" "SOURCES;DEPS;MODULE_SOURCES;OPTIONS" ${ARGN})
  if(ARG_MODULE_SOURCES AND NOT ARG_MODULE)
    message(FATAL_ERROR "hub_fuzz_target(${name}): MODULE_SOURCES need MODULE")
  endif()
  if(NOT ARG_SEEDS OR NOT ARG_FINDINGS)
    message(FATAL_ERROR "hub_fuzz_target(${name}): SEEDS and FINDINGS are required")
  endif()
  get_filename_component(seeds "${ARG_SEEDS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(findings "${ARG_FINDINGS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(dict "")
  if(ARG_DICT)
    get_filename_component(dict "${ARG_DICT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  list(JOIN ARG_OPTIONS " " options)

  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  if(HUB_FUZZ)
    target_sources(fuzz_${name} PRIVATE ${ARG_MODULE_SOURCES})
  elseif(ARG_MODULE)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_MODULE})
  endif()
  if(HUB_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${name}.env"
         CONTENT "seeds='${seeds}'\nfindings='${findings}'\ndict='${dict}'\nprogram='$<TARGET_FILE:fuzz_${name}>'\ntarget_options='${options}'\n")
  else()
    # The replay main is compiled once, in tests/CMakeLists.txt, for every target.
    target_link_libraries(fuzz_${name} PRIVATE hub_fuzz_replay_main)
    set(label fuzz)
    if(ARG_LABEL)
      set(label "${ARG_LABEL};fuzz")
    endif()
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} "${seeds}" "${findings}")
    set_tests_properties(fuzz_${name} PROPERTIES LABELS "${label}" TIMEOUT 300)
  endif()
endfunction()
