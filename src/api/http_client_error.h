#pragma once

#include <QString>
#include <stdexcept>

// A failure of the HTTP client itself, by kind; ApiException::handleException maps each kind to
// a member of the API exception family. A status outside 200..299 is a BadResponse with its code.
class HttpClientError : public std::runtime_error
{
public:
    enum class Kind {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,
        Cancel,
        ConnectionError,
        Unknown,
    };

    HttpClientError(Kind kind, int statusCode, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , m_kind(kind)
        , m_statusCode(statusCode)
    {}
    [[nodiscard]] Kind kind() const { return m_kind; }
    // The answer's status code, 0 when there was no answer.
    [[nodiscard]] int statusCode() const { return m_statusCode; }

private:
    Kind m_kind;
    int m_statusCode;
};
