# Runs GENERATOR and fails unless what it writes equals the committed file EXPECTED byte for byte.
# Usage: cmake -DGENERATOR=<program> -DEXPECTED=<file> -DOUTPUT=<scratch file> -P check-generated.cmake
execute_process(COMMAND "${GENERATOR}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${EXPECTED} differs from what ${GENERATOR} writes now: run the generator again")
endif()
