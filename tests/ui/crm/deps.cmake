# The CRM views: the call screen's panes over the call views' fixture, the clients-on-site tab
# against the real sandbox.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bloc/voip
    ${PROJECT_SOURCE_DIR}/tests/repositories/telephony ${PROJECT_SOURCE_DIR}/tests/bloc/crm)
