# Tests against USB machines emulated by umockdev.
#
#   qv_add_umockdev_gtest(name SOURCES ... LIBS ...)
#
# One GoogleTest binary; each case becomes its own CTest test, run in its own
# process under the umockdev preload (so each gets its own testbed and -j is
# safe). Without the preload a case exits 77 and CTest shows it skipped.
# Under QV_SANITIZE with GCC the shared ASan runtime must come first in
# LD_PRELOAD, ahead of umockdev's library.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0>=0.17.7)
find_program(QV_UMOCKDEV_WRAPPER umockdev-wrapper)

set(QV_UMOCKDEV_LAUNCHER "")
if(QV_UMOCKDEV_WRAPPER)
  set(QV_UMOCKDEV_LAUNCHER ${QV_UMOCKDEV_WRAPPER})
  if(QV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE _qv_asan_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(QV_UMOCKDEV_LAUNCHER env "LD_PRELOAD=${_qv_asan_lib}:libumockdev-preload.so.0")
  endif()
endif()

function(qv_add_umockdev_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_usbmachine_main GTest::gtest GTest::gmock)
  if(QV_UMOCKDEV_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QV_UMOCKDEV_LAUNCHER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "${T_ENV}" LABELS umockdev)
  # Without the preload the binary must skip, never pass.
  add_test(NAME ${name}.skips_without_preload COMMAND $<TARGET_FILE:${name}>)
  set_tests_properties(${name}.skips_without_preload PROPERTIES PASS_REGULAR_EXPRESSION "SKIP: run under umockdev-wrapper")
endfunction()
