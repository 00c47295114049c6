# The end-to-end tests start the real application binary against the in-process sandbox, a
# Kamailio registrar of their own (the SIP tests' fixture and test CA) and a private PulseAudio
# server (the media tests' helper). The main page's reference pictures come from the views over
# the view tests' scripted state holders.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
add_dependencies(${TARGET} calvora-tellafon)
target_compile_definitions(${TARGET} PRIVATE TPX_APP_BINARY="$<TARGET_FILE:calvora-tellafon>")
target_sources(${TARGET} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/platform/sip/kamailio_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/sip/kamailio_fixture.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/pulse_server.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/pulse_server.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_player.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_player.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_probe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_probe.h)
# The call tests' page copies run over the call state machine with its own tests' fakes.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/sip
    ${PROJECT_SOURCE_DIR}/tests/platform/media ${PROJECT_SOURCE_DIR}/tests/ui/core
    ${PROJECT_SOURCE_DIR}/tests/bloc/voip)
# The SIP test CA is made by the platform tests' build step (tests/platform/sip/deps.cmake).
# The far-end phone program answers the calls the application places.
add_dependencies(${TARGET} sip_test_ca tpx-farend)
target_compile_definitions(${TARGET} PRIVATE
    TPX_SIP_TEST_CA_DIR="${CMAKE_BINARY_DIR}/sip-test-ca"
    TPX_KAMAILIO_DIR="${PROJECT_SOURCE_DIR}/sandbox/kamailio"
    TPX_FAREND_PROGRAM="$<TARGET_FILE:tpx-farend>")
target_link_libraries(${TARGET} PRIVATE Qt6::Network)
