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

# The main window, its Room page and its History dialog against the simulator in the process (on
# a TCP port here), each process with a settings key and AppData of its own (WindowFixture.h).
# The main window's functions run a process each, as on Linux, but one window program at a time:
# the single-instance lock is in the user's profile folder, which Windows gives no process its own.
include(${tests}/app/MainFormFunctions.cmake)
function(vl_wine_qt_test name program)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DRUN=${PROJECT_BINARY_DIR}/wine-run
    -DPROGRAM=$<TARGET_FILE:${program}> -DRESULTS=${CMAKE_CURRENT_BINARY_DIR}/${name}.txt
    "-DARGS=${ARGN}" -P ${CMAKE_CURRENT_LIST_DIR}/RunQtTest.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "windows;app" TIMEOUT 300
    RESOURCE_LOCK vlinstall_instance)
endfunction()
foreach(name MainFormTest RoomPageTest HistoryFormTest)
  add_executable(app_${name} ${tests}/app/${name}.cpp)
  target_include_directories(app_${name} PRIVATE ${tests}/support ${tests}/store ${tests}/history
    ${tests}/report)
  target_compile_definitions(app_${name} PRIVATE VL_TABLE_TEMPLATE="${VL_TABLE_TEMPLATE}")
  target_link_libraries(app_${name} PRIVATE vl_app vl_sim Qt6::Test)
  add_dependencies(app_${name} vl_table_template)
  # The template where the program looks for it, beside itself.
  add_custom_command(TARGET app_${name} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy
    ${VL_TABLE_TEMPLATE} ${CMAKE_CURRENT_BINARY_DIR}/DBWork/DelegateUnitContactTest2.DB)
  add_dependencies(window_tests app_${name})
endforeach()
foreach(fn ${vl_main_form_functions})
  vl_wine_qt_test(app_main_${fn} app_MainFormTest ${fn})
endforeach()
vl_wine_qt_test(app_room app_RoomPageTest)
vl_wine_qt_test(app_history app_HistoryFormTest)
