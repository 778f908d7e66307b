# The auxiliary windows' QtTest programs under Wine on Qt's minimal platform (no display). Wine
# swallows QtTest's console output, so each writes its results to a file that is printed after.
add_custom_target(window_tests)
foreach(name MessageBoxLayoutTest MessageBoxTest SplashTest DialogsTest DetailsFormTest
    PlotViewTest)
  add_executable(windows_${name} ${tests}/windows/${name}.cpp)
  target_link_libraries(windows_${name} PRIVATE vl_windows Qt6::Test)
  add_dependencies(window_tests windows_${name})
  add_test(NAME windows_${name} COMMAND ${CMAKE_COMMAND} -DRUN=${PROJECT_BINARY_DIR}/wine-run
    -DPROGRAM=$<TARGET_FILE:windows_${name}> -DRESULTS=${CMAKE_CURRENT_BINARY_DIR}/${name}.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/RunQtTest.cmake)
  set_tests_properties(windows_${name} PROPERTIES LABELS windows TIMEOUT 120)
endforeach()
# The layout is computed without an application window, so it takes no platform.
set_property(TEST windows_MessageBoxLayoutTest APPEND PROPERTY ENVIRONMENT VL_QT_PLATFORM=)
target_compile_definitions(windows_SplashTest PRIVATE VL_EXPECTED_VERSION="${PROJECT_VERSION}")
