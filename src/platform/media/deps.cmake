# The media engine, audio devices and call sounds run on GStreamer (webrtcbin over libnice) and ask
# the PulseAudio server for its default devices.
pkg_check_modules(TPX_MEDIA REQUIRED IMPORTED_TARGET
    gstreamer-1.0 gstreamer-base-1.0 gstreamer-app-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
target_link_libraries(${TARGET} PUBLIC PkgConfig::TPX_MEDIA)
# libnice and libpulse are opened at run time when first needed (runtime_library.h): only their
# headers are used here, so the executable does not load them (and their dozens of dependencies)
# before its first window.
pkg_check_modules(TPX_MEDIA_OPENED REQUIRED nice libpulse)
target_include_directories(${TARGET} PUBLIC ${TPX_MEDIA_OPENED_INCLUDE_DIRS})
target_compile_options(${TARGET} PUBLIC ${TPX_MEDIA_OPENED_CFLAGS_OTHER})
target_link_libraries(${TARGET} PUBLIC ${CMAKE_DL_LIBS})
target_compile_definitions(${TARGET} PRIVATE GST_USE_UNSTABLE_API)

# The call sounds are compiled in as ":/assets/audio/<name>".
set(_tpx_audio_assets ringtone.mp3 ringing.mp3 busy.wav)
set(_tpx_audio_files)
foreach(_name ${_tpx_audio_assets})
    set(_file ${PROJECT_SOURCE_DIR}/assets/audio/${_name})
    set_source_files_properties(${_file} PROPERTIES QT_RESOURCE_ALIAS assets/audio/${_name})
    list(APPEND _tpx_audio_files ${_file})
endforeach()
qt_add_resources(${TARGET} tpx_audio_assets PREFIX "/" FILES ${_tpx_audio_files})

# Call set-up time and CPU per call: a separate program, never a timed test.
add_subdirectory(${PROJECT_SOURCE_DIR}/benchmarks/media ${CMAKE_BINARY_DIR}/benchmarks/media)
