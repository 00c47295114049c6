# The sign-in fakes shared with the repository tests.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/repositories/authentication)
# The main page's scripted state holders of the view tests.
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui/core)
