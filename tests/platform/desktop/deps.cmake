# The tests start real second processes: a small program with the desktop adapters (single-instance
# link forwarding, the end of the application on a terminate notice, a window on a real X server).
# Its source ends in .cc so that the layer's test glob does not compile it into the test binary.
add_executable(desktop_test_helper ${CMAKE_CURRENT_LIST_DIR}/desktop_test_helper.cc)
target_link_libraries(desktop_test_helper PRIVATE platform)
add_dependencies(${TARGET} desktop_test_helper)
target_compile_definitions(${TARGET} PRIVATE
    DESKTOP_TEST_HELPER="$<TARGET_FILE:desktop_test_helper>"
    DESKTOP_ENTRY_FILE="${PROJECT_SOURCE_DIR}/assets/desktop/calvora-tellafon.desktop")
