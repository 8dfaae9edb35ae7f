# libFuzzer targets.
#
# The tree may be built with g++, which has no libFuzzer, so the fuzz targets
# live in a second build of the same sources made with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (QV_FUZZ=ON, in
# <build>/fuzz). In the normal build each target becomes a CTest test that
# runs for a bounded time; one fixture test configures and builds the clang
# tree first. Where clang cannot build a fuzzer, every fuzz test is skipped
# (exit 77), never passed.
#
#   qv_add_fuzz(name SOURCES a.cpp ... LIBS lib ... [SEEDS dir ...] [MAX_LEN n]
#               [INCLUDES dir ...])
#
# SEEDS are folders of real inputs copied into the corpus before a run.
# QV_FUZZ_SECONDS sets the run time of every target (default 20).

option(QV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(QV_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

if(QV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(qv_fuzzers)
endif()

find_program(QV_FUZZ_CLANGXX NAMES clang++ clang++-14)
find_program(QV_FUZZ_CLANG NAMES clang clang-14)

function(qv_add_fuzz name)
  cmake_parse_arguments(F "" "MAX_LEN" "SOURCES;LIBS;SEEDS;INCLUDES" ${ARGN})
  if(NOT BUILD_TESTING)
    return() # fuzz targets are tests, and some link the test support
  endif()
  if(QV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${F_INCLUDES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(qv_fuzzers ${name})
    return()
  endif()
  if(QV_SANITIZE)
    return() # one run per CI pass is enough; the fuzz build is sanitized anyway
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  add_test(NAME ${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/run-fuzz.sh
            ${CMAKE_BINARY_DIR}/fuzz ${name} ${QV_FUZZ_SECONDS} ${F_MAX_LEN} ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED qv_fuzz_build SKIP_RETURN_CODE 77 LABELS fuzz
    TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS ${name})
endfunction()

# Called once at the end of the top-level CMakeLists.
function(qv_fuzz_finish)
  if(QV_FUZZ OR QV_SANITIZE OR NOT BUILD_TESTING)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY QV_FUZZ_TARGETS)
  if(NOT targets)
    return()
  endif()
  add_test(NAME qv_fuzz_build
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/build-fuzz.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz "${QV_FUZZ_CLANG}" "${QV_FUZZ_CLANGXX}")
  set_tests_properties(qv_fuzz_build PROPERTIES
    FIXTURES_SETUP qv_fuzz_build SKIP_RETURN_CODE 77 LABELS fuzz TIMEOUT 1800)
endfunction()
