# The power-dialer bar over a dialer that takes its rows from the real sandbox.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
