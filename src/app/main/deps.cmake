# The application's executable (the desktop entry starts it by this name): main() over the app
# layer. This folder's sources are taken out of the layer's library, so test executables keep
# their own main().
get_target_property(app_layer_sources ${TARGET} SOURCES)
list(FILTER app_layer_sources EXCLUDE REGEX "/main/[^/]*\\.cpp$")
set_property(TARGET ${TARGET} PROPERTY SOURCES ${app_layer_sources})
add_executable(calvora-tellafon ${CMAKE_CURRENT_LIST_DIR}/main.cpp)

# Start-up: GStreamer's libraries (and the dozen they load: GIO, ORC, libdw...) serve only calls,
# yet loading and relocating them cost ~5 ms before main() and their pages stay resident at the
# sign-in page. The executable reaches their functions through generated stand-ins instead; the
# first call opens them (lazy_libraries.cpp). The layers' objects are scanned for what they use,
# so new uses need no list; data of theirs would fail the build. Test programs link normally.
option(TPX_LAZY_MEDIA_LIBRARIES "Open GStreamer's libraries at the first call" ON)
if(TPX_LAZY_MEDIA_LIBRARIES AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    pkg_check_modules(TPX_LAZY_MEDIA REQUIRED gstreamer-1.0 gstreamer-base-1.0 gstreamer-app-1.0
        gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
    # "|" between paths: a list's ";" would not survive the command line.
    set(_lazy_archives "")
    foreach(_layer core models platform api data_providers repositories bloc ui app)
        string(APPEND _lazy_archives "$<TARGET_FILE:${_layer}>|")
    endforeach()
    # GLib and GObject stay linked (Qt loads GLib anyway); only GStreamer's own libraries wait.
    set(_lazy_libraries ${TPX_LAZY_MEDIA_LINK_LIBRARIES})
    list(FILTER _lazy_libraries INCLUDE REGEX "/libgst[^/]*\\.so")
    string(JOIN "|" _lazy_libraries ${_lazy_libraries})
    set(_lazy_stubs ${CMAKE_CURRENT_BINARY_DIR}/lazy_media_stubs.cpp)
    add_custom_command(OUTPUT ${_lazy_stubs}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DOUT=${_lazy_stubs}
            "-DARCHIVES=${_lazy_archives}" "-DLIBRARIES=${_lazy_libraries}"
            -P ${PROJECT_SOURCE_DIR}/cmake/lazy_library_stubs.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lazy_library_stubs.cmake core models platform api
            data_providers repositories bloc ui app
        COMMENT "Stand-ins for GStreamer's functions"
        VERBATIM)
    target_sources(calvora-tellafon PRIVATE ${_lazy_stubs}
        ${CMAKE_CURRENT_LIST_DIR}/lazy_libraries.cpp)
    target_link_libraries(calvora-tellafon PRIVATE ${CMAKE_DL_LIBS})
    # A library that only the stand-ins' functions came from is then not needed.
    target_link_options(calvora-tellafon PRIVATE "LINKER:--as-needed")
endif()
# fontconfig and OpenSSL are prepared on a second thread at start (main.cpp).
pkg_check_modules(TPX_APP_MAIN REQUIRED IMPORTED_TARGET fontconfig libcrypto)
target_link_libraries(calvora-tellafon PRIVATE ${TARGET} PkgConfig::TPX_APP_MAIN)
# Start-up: the loader looks up each of the executable's ~9000 symbol references (mostly the
# Qt virtual functions in our widgets' vtables) through the libraries in the order they are
# needed; with Qt's Widgets, Gui and Core first, a look-up stops there instead of testing the
# D-Bus, GLib and key-chain libraries before them.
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
