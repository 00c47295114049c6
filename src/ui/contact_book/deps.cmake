# The contact search benchmark (a program, not a test) builds beside the contact book's views.
if(TARGET tpx_sandbox)
    add_subdirectory(${PROJECT_SOURCE_DIR}/benchmarks/contact_search ${CMAKE_BINARY_DIR}/benchmarks/contact_search)
endif()
