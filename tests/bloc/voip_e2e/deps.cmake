# The call state machine end to end: a real Kamailio (the SIP tests' fixture and test CA), a
# private PulseAudio server with tone players and probes (the media tests' helpers), the sandbox's
# far-end phone in-process, and the in-process sandbox with its control interface.
include(${PROJECT_SOURCE_DIR}/tests/sandbox/use_sandbox.cmake)
tpx_use_sandbox(${TARGET})
target_sources(${TARGET} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/platform/sip/kamailio_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/sip/kamailio_fixture.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/pulse_server.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/pulse_server.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_player.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_player.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_probe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_probe.h)
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/sip
    ${PROJECT_SOURCE_DIR}/tests/platform/media)
# The SIP test CA is made by the platform tests' build step (tests/platform/sip/deps.cmake).
add_dependencies(${TARGET} sip_test_ca tpx-farend)
target_compile_definitions(${TARGET} PRIVATE
    TPX_SIP_TEST_CA_DIR="${CMAKE_BINARY_DIR}/sip-test-ca"
    TPX_KAMAILIO_DIR="${PROJECT_SOURCE_DIR}/sandbox/kamailio"
    TPX_FAREND_PROGRAM="$<TARGET_FILE:tpx-farend>")
target_link_libraries(${TARGET} PRIVATE tpx_farend Qt6::WebSockets Qt6::Network)
