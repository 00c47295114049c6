# The sign-in fakes shared with the repository tests.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/repositories/authentication)
# The browser sign-in's round trip runs against the sandbox.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
