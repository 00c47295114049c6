#pragma once

// What a device record is; stored as the index.
enum class AudioDeviceType { input, output, unknown };
