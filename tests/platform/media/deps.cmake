# The media tests reach GStreamer's WebRTC types (they come with the platform layer's link).
target_compile_definitions(${TARGET} PRIVATE GST_USE_UNSTABLE_API)
