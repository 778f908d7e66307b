# Runs one QtTest program under Wine (RUN) with its results in RESULTS, prints them, and fails
# when the program does.
# VL_QT_PLATFORM set empty leaves the platform out (a program without a QApplication); ARGS are
# the program's own (test functions to run).
file(REMOVE ${RESULTS} ${RESULTS}.out)
set(platform -platform minimal:enable_fonts)
if(DEFINED ENV{VL_QT_PLATFORM})
  set(platform)
endif()
# Output to a file, not a pipe: the Wine services a program may start (winedevice.exe) would
# inherit a pipe and hold it open long after the program ended.
execute_process(COMMAND ${RUN} ${PROGRAM} ${platform} -o ${RESULTS},txt ${ARGS}
  RESULT_VARIABLE status OUTPUT_FILE ${RESULTS}.out ERROR_FILE ${RESULTS}.out)
file(READ ${RESULTS}.out output)
if(output)
  message("${output}")
endif()
if(EXISTS ${RESULTS})
  file(READ ${RESULTS} results)
  message("${results}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
