# Desktop integration: window (Widgets), notifications, launcher badge and power notices (D-Bus),
# the counter icons of the taskbar badge, and the desktop entry that registers the link schemes.
include(GNUInstallDirs)
target_link_libraries(${TARGET} PUBLIC Qt6::Gui Qt6::Widgets Qt6::DBus QCoro6::DBus)

file(GLOB desktop_counter_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/desktop/counter/*.ico)
foreach(f ${desktop_counter_icons})
    get_filename_component(n ${f} NAME)
    set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS assets/images/counter/${n})
endforeach()
qt_add_resources(${TARGET} desktop_assets PREFIX / FILES ${desktop_counter_icons})

install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/calvora-tellafon.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
