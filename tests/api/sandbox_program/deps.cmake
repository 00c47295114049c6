# The tpx-sandbox program itself, run as a child process by its test.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
target_compile_definitions(${TARGET} PRIVATE TPX_SANDBOX_PROGRAM="$<TARGET_FILE:tpx-sandbox>")
add_dependencies(${TARGET} tpx-sandbox)
