# The local sandbox service (sandbox/) is built with the project: the tpx-sandbox program, the
# tpx_sandbox library the integration tests run in-process, and the test CA they trust.
if(NOT TARGET tpx_sandbox)
    add_subdirectory(${PROJECT_SOURCE_DIR}/sandbox ${CMAKE_BINARY_DIR}/sandbox)
endif()
