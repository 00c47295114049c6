# The media engine, audio devices and call sounds run on GStreamer (webrtcbin over libnice) and ask
# the PulseAudio server for its default devices.
pkg_check_modules(TPX_MEDIA REQUIRED IMPORTED_TARGET
    gstreamer-1.0 gstreamer-base-1.0 gstreamer-app-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0
    nice libpulse)
target_link_libraries(${TARGET} PUBLIC PkgConfig::TPX_MEDIA)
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
