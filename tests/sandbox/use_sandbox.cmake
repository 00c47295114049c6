# Gives a layer's test executable the in-process sandbox and its test CA. Safe to call from
# several deps.cmake files of one executable.
function(tpx_use_sandbox target)
    get_target_property(done ${target} TPX_USES_SANDBOX)
    if(done)
        return()
    endif()
    set_target_properties(${target} PROPERTIES TPX_USES_SANDBOX ON)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sandbox/sandbox_fixture.cpp
        ${PROJECT_SOURCE_DIR}/tests/sandbox/sandbox_fixture.h ${PROJECT_SOURCE_DIR}/tests/sandbox/task_runner.h
        ${PROJECT_SOURCE_DIR}/tests/sandbox/memory_local_storage.h ${PROJECT_SOURCE_DIR}/tests/sandbox/seeded_user.h)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sandbox)
    target_link_libraries(${target} PRIVATE tpx_sandbox)
    target_compile_definitions(${target} PRIVATE TPX_SANDBOX_TLS_DIR="${TPX_SANDBOX_TLS_DIR}")
    add_dependencies(${target} tpx_sandbox_tls)
endfunction()
