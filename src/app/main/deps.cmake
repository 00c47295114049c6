# The application's executable (the desktop entry starts it by this name): main() over the app
# layer. main.cpp is taken out of the layer's library, so test executables keep their own main().
get_target_property(app_layer_sources ${TARGET} SOURCES)
list(FILTER app_layer_sources EXCLUDE REGEX "/main/main\\.cpp$")
set_property(TARGET ${TARGET} PROPERTY SOURCES ${app_layer_sources})
add_executable(calvora-tellafon ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
# fontconfig and OpenSSL are prepared on a second thread at start (main.cpp).
pkg_check_modules(TPX_APP_MAIN REQUIRED IMPORTED_TARGET fontconfig libcrypto)
target_link_libraries(calvora-tellafon PRIVATE ${TARGET} PkgConfig::TPX_APP_MAIN)
# Start-up: the loader looks up each of the executable's ~9000 symbol references (mostly the
# Qt virtual functions in our widgets' vtables) through the libraries in the order they are
# needed; with Qt's Widgets, Gui and Core first, a look-up stops there instead of testing a
# dozen GStreamer, GLib and D-Bus libraries before them.
target_link_options(calvora-tellafon BEFORE PRIVATE "LINKER:--push-state,--no-as-needed"
    $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Core>
    "LINKER:--pop-state")
# Start-up: the loader applies the executable's relocations before main(); packed relative
# relocations (a few kB instead of ~150 kB of entries) cut that time and the pages it dirties.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TPX_LINKER_PACKS_RELOCS)
if(TPX_LINKER_PACKS_RELOCS)
    target_link_options(calvora-tellafon PRIVATE "LINKER:-z,pack-relative-relocs" "LINKER:-O1")
endif()

# The start-up benchmark runs this executable beside a bare window (not a test; run it by hand).
add_subdirectory(${PROJECT_SOURCE_DIR}/benchmarks/startup ${CMAKE_BINARY_DIR}/benchmarks/startup)

# The application's icon: the window's (compiled in) and the desktop entry's (installed where icon
# themes look for it).
set_source_files_properties(${PROJECT_SOURCE_DIR}/assets/desktop/calvora-tellafon.svg
    PROPERTIES QT_RESOURCE_ALIAS assets/images/app_icon.svg)
qt_add_resources(${TARGET} app_icon_assets PREFIX / FILES
    ${PROJECT_SOURCE_DIR}/assets/desktop/calvora-tellafon.svg)
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/calvora-tellafon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
