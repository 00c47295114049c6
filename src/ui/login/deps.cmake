# The sign-in page's own drawings, compiled in under their asset names (":/assets/images/...").
file(GLOB_RECURSE login_images CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/images/*.svg)
qt_add_resources(${TARGET} ui_login_assets PREFIX /assets/images BASE ${CMAKE_CURRENT_LIST_DIR}/images
    FILES ${login_images})
