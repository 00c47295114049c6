# The sign-in page's own drawings, compiled in under their asset names (":/assets/images/...").
file(GLOB_RECURSE login_images CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/images/*.svg)
qt_add_resources(${TARGET} ui_login_assets PREFIX /assets/images BASE ${CMAKE_CURRENT_LIST_DIR}/images
    FILES ${login_images})

# The account list benchmark (not a test; run it by hand).
add_subdirectory(${PROJECT_SOURCE_DIR}/benchmarks/login ${CMAKE_BINARY_DIR}/benchmarks/login)
