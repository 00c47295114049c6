# The end-to-end test starts the real application binary against the in-process sandbox.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
add_dependencies(${TARGET} calvora-tellafon)
target_compile_definitions(${TARGET} PRIVATE TPX_APP_BINARY="$<TARGET_FILE:calvora-tellafon>")
