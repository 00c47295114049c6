# The application's logo, compiled in under its asset name (":/assets/images/logo/...").
file(GLOB_RECURSE splash_images CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/images/*.svg)
qt_add_resources(${TARGET} ui_splash_assets PREFIX /assets/images BASE ${CMAKE_CURRENT_LIST_DIR}/images
    FILES ${splash_images})
