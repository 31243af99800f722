# headunit's own check: the units it makes, compiled by a Pascal compiler
# when there is one.
find_program(FPC fpc)
if(FPC)
  add_test(NAME pascal_consumer
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/pascal_consumer.sh $<TARGET_FILE:imagetools::headunit> ${PROJECT_SOURCE_DIR}/samples/boot.bin)
  set_tests_properties(pascal_consumer PROPERTIES ENVIRONMENT "${test_env}")
else()
  add_missing_test(fpc "fpc not found (Debian: fp-compiler): pascal_consumer, the units compiled by a Pascal compiler, is left out")
endif()
