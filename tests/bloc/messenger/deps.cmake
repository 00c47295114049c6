# The messenger state holders run against the real sandbox (its dialog store and event channels).
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
