#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

// The four JSON-RPC request bodies the service accepts. Member order is part of the protocol, so
// the bodies are ordered JSON.
namespace json_rpc_envelope {

using Json = nlohmann::ordered_json;

// {"id": "1", "method", "params"} without a version member ("/kmo").
Json plain(const char *method, Json params);
// {"id": "999", "jsonrpc": "2.0", "method", "params"}.
Json versioned(const char *method, Json params);
// {"jsonrpc": "2.0", "id": "555", "method", "params"}, encoded by the provider and sent unchanged.
QByteArray preEncoded(const char *method, Json params);
// {"id": 1, "jsonrpc": "2.0", "method", "params"} with a numeric id.
Json numeric(const char *method, Json params);

} // namespace json_rpc_envelope
