# The view kit's pictures, fonts and the licence list, compiled in under their asset names
# (":/assets/images/...", ":/assets/fonts/...", ":/assets/LICENSES.md"). Names are case-sensitive.
target_link_libraries(${TARGET} PUBLIC Qt6::Svg)
file(GLOB_RECURSE kit_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/images/*.svg)
file(GLOB kit_fonts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/fonts/*.ttf)
qt_add_resources(${TARGET} ui_kit_assets PREFIX / BASE ${PROJECT_SOURCE_DIR}
    FILES ${kit_images} ${PROJECT_SOURCE_DIR}/assets/LICENSES.md)
# The fonts are stored uncompressed: they are registered from the executable's own pages (no
# unpacking before the first window, no copy on the heap).
qt_add_resources(${TARGET} ui_kit_fonts PREFIX / BASE ${PROJECT_SOURCE_DIR} OPTIONS --no-compress
    FILES ${kit_fonts})
