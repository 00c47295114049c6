# The power dialer runs against the real sandbox (its campaign rows and event channel).
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
