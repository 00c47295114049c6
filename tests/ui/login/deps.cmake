# The sign-in fakes shared with the repository tests.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/repositories/authentication)
