/*
 * Reads and writes one stored audio device, carrying its kind as the enum's index.
 */
#include "audio_device.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

AudioDevice AudioDevice::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "an audio device");
    AudioDevice device;
    device.id = jsonfields::requireString(json, "id");
    device.label = jsonfields::requireString(json, "label");
    if (const auto *type = jsonfields::find(json, "type")) {
        // The upper bound is the last enumerator, unknown, which is 2: an integer 2 passes, while
        // 3 and 1.0 throw. A new enumerator moves that bound but not the literal 2 below, so both
        // have to change together.
        if (!type->is_number_integer() || type->get<qint64>() < 0
            || type->get<qint64>() > qint64(AudioDeviceType::unknown)
            || (type->is_number_unsigned() && type->get<quint64>() > 2u))
            throw JsonTypeError(QStringLiteral("\"type\" is not a device type index"));
        device.type = AudioDeviceType(type->get<qint64>());
    }
    return device;
}

nlohmann::ordered_json AudioDevice::toJson() const
{
    nlohmann::ordered_json out;
    out["id"] = jsonfields::toStd(id);
    out["label"] = jsonfields::toStd(label);
    out["type"] = int(type);
    return out;
}
