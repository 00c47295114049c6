/*
 * Builds JSON-RPC request bodies whose member order is the order of the assignments, since the
 * JSON type keeps insertion order. The ids are constants, so two requests of one form carry the
 * same id.
 */
#include "json_rpc_envelope.h"

namespace json_rpc_envelope {

Json plain(const char *method, Json params)
{
    Json body = Json::object();
    body["id"] = "1";
    body["method"] = method;
    body["params"] = std::move(params);
    return body;
}

Json versioned(const char *method, Json params)
{
    Json body = Json::object();
    body["id"] = "999";
    body["jsonrpc"] = "2.0";
    body["method"] = method;
    body["params"] = std::move(params);
    return body;
}

QByteArray preEncoded(const char *method, Json params)
{
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = "555";
    body["method"] = method;
    body["params"] = std::move(params);
    // dump() without an indent writes compact text and throws if a string in params is not valid
    // UTF-8.
    return QByteArray::fromStdString(body.dump());
}

Json numeric(const char *method, Json params)
{
    Json body = Json::object();
    body["id"] = 1;
    body["jsonrpc"] = "2.0";
    body["method"] = method;
    body["params"] = std::move(params);
    return body;
}

} // namespace json_rpc_envelope
