# Tests of the framework's window core: routing, timers, posting, message
# boxes, windows and their input, menus, drawing, dialogs and buttons.
foreach(test messages windows controls drawing)
  kv_add_gtest(framework_core_${test}_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_${test}_test.cpp
               LIBS kv_framework Qt6::Gui)
  # Some tests reach the framework's internal desktop interface.
  target_include_directories(framework_core_${test}_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/framework/src)
endforeach()
