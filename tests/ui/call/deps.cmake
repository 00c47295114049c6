# The call views run over the real call state machine on the scripted SIP line of the state
# machine's own tests.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bloc/voip
    ${PROJECT_SOURCE_DIR}/tests/repositories/telephony)
