# The audio device and call sound tests run against a private PulseAudio server, with the media
# tests' tone player and probe.
target_sources(${TARGET} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/platform/media/pulse_server.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_player.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/media/tone_probe.cpp)
target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/media)
