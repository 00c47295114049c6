/*
 * Looks up headers and dumps a received request as JSON, and builds and serializes the answers.
 * The json and text helpers fill in a response, which serialize turns into HTTP/1.1 bytes.
 */
#include "sandbox_http_message.h"

QByteArray SandboxHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

nlohmann::ordered_json SandboxHttpRequest::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["method"] = method.toStdString();
    json["target"] = target.toStdString();
    json["path"] = path.toStdString();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Headers become an array of [name, value] pairs and not an object, so their order, spelling
    // and repeats survive.
    for (const auto &[key, value] : headers)
        list.push_back({key.toStdString(), value.toStdString()});
    json["headers"] = std::move(list);
    json["body"] = body.toStdString();
    return json;
}

SandboxHttpResponse SandboxHttpResponse::json(const nlohmann::ordered_json &body, int status)
{
    SandboxHttpResponse response;
    response.status = status;
    response.body = QByteArray::fromStdString(body.dump());
    return response;
}

SandboxHttpResponse SandboxHttpResponse::text(int status, const QByteArray &body)
{
    SandboxHttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = body;
    return response;
}

namespace {
// Gives the phrase for the status line; a status outside the list still gets a well-formed line,
// such as "HTTP/1.1 418 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}
} // namespace

// Looks at neither drop nor later, so the caller must deal with those first. Content-Length counts
// bytes, as the client needs it to find where the next answer starts on a kept connection.
QByteArray SandboxHttpResponse::serialize() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray &header : headers)
        out += header + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += body;
    return out;
}
