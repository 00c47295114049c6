# The table test reads the sources for the keys the code uses.
target_compile_definitions(${TARGET} PRIVATE "TPX_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
