#pragma once

#include <nlohmann/json.hpp>

// Who wrote a message: the value's text form "0" (the text "0" or the number 0) is the manager,
// anything else, a missing value included, the client.
enum class MessengerDialogChatMessageDirection { fromManager, fromClient };

inline MessengerDialogChatMessageDirection
readMessengerDirection(const nlohmann::ordered_json &value)
{
    const bool manager = (value.is_string() && value.get<std::string>() == "0")
                         || (value.is_number_integer() && value.get<long long>() == 0);
    return manager ? MessengerDialogChatMessageDirection::fromManager
                   : MessengerDialogChatMessageDirection::fromClient;
}
