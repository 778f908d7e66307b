# Runs one QtTest program under Wine (RUN) with its results in RESULTS, prints them, and fails
# when the program does.
# VL_QT_PLATFORM set empty leaves the platform out (a program without a QApplication); ARGS are
# the program's own (test functions to run).
file(REMOVE ${RESULTS})
set(platform -platform minimal:enable_fonts)
if(DEFINED ENV{VL_QT_PLATFORM})
  set(platform)
endif()
execute_process(COMMAND ${RUN} ${PROGRAM} ${platform} -o ${RESULTS},txt ${ARGS}
  RESULT_VARIABLE status)
if(EXISTS ${RESULTS})
  file(READ ${RESULTS} results)
  message("${results}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
