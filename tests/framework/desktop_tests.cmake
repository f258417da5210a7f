# Tests of the framework's desktop services: the desktop registry, tray
# icons, program start, help and the end of the session.

# Helper programs the tests start.
add_executable(framework_desktop_peer ${CMAKE_CURRENT_LIST_DIR}/desktop_peer.cpp)
target_link_libraries(framework_desktop_peer PRIVATE kv_framework)
add_executable(framework_desktop_marker ${CMAKE_CURRENT_LIST_DIR}/desktop_marker.cpp)
set_target_properties(framework_desktop_peer framework_desktop_marker
                      PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

set(KV_DESKTOP_TEST_DEFINITIONS
    KV_DESKTOP_PEER="$<TARGET_FILE:framework_desktop_peer>"
    KV_DESKTOP_MARKER="$<TARGET_FILE:framework_desktop_marker>")

foreach(test registry tray dbus_menu program_start end_session)
  kv_add_gtest(framework_desktop_${test}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_${test}_test.cpp
               LIBS kv_framework)
  # The tests reach the framework's internal desktop interface.
  target_include_directories(framework_desktop_${test}_test
                             PRIVATE $<TARGET_PROPERTY:kv_framework,SOURCE_DIR>/src)
  target_compile_definitions(framework_desktop_${test}_test PRIVATE ${KV_DESKTOP_TEST_DEFINITIONS})
  add_dependencies(framework_desktop_${test}_test framework_desktop_peer framework_desktop_marker)
endforeach()
# The exported tray menu's objects are D-Bus adaptors.
target_link_libraries(framework_desktop_dbus_menu_test PRIVATE Qt6::DBus)
