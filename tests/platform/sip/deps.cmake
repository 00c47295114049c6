# The SIP tests run a real Kamailio over wss with a test CA made into the build tree at build time
# (the keys never enter the repository), and sipp as an independent UDP peer.
set(_sip_ca_dir ${CMAKE_BINARY_DIR}/sip-test-ca)
add_custom_command(OUTPUT ${_sip_ca_dir}/ca.pem ${_sip_ca_dir}/server.pem ${_sip_ca_dir}/server.key
    COMMAND sh ${PROJECT_SOURCE_DIR}/sandbox/kamailio/make-test-ca.sh ${_sip_ca_dir}
    DEPENDS ${PROJECT_SOURCE_DIR}/sandbox/kamailio/make-test-ca.sh
    COMMENT "Making the SIP test CA")
add_custom_target(sip_test_ca DEPENDS ${_sip_ca_dir}/ca.pem)
add_dependencies(${TARGET} sip_test_ca)
target_compile_definitions(${TARGET} PRIVATE
    TPX_SIP_TEST_CA_DIR="${_sip_ca_dir}"
    TPX_KAMAILIO_DIR="${PROJECT_SOURCE_DIR}/sandbox/kamailio"
    TPX_SIPP_SCENARIOS_DIR="${CMAKE_CURRENT_LIST_DIR}/sipp")
target_link_libraries(${TARGET} PRIVATE Qt6::WebSockets Qt6::Network)

# The parser's libFuzzer target comes with clang builds (the suite's randomized test covers gcc).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz/sip ${CMAKE_BINARY_DIR}/fuzz-sip)
endif()
