#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One SIP request or response (RFC 3261 section 7): the start line, the headers in their order and
// the body as bytes. Header names are kept in their full form (compact forms are expanded on parse)
// and compared case-insensitively. parse() never crashes or loops on bad input: it gives nothing
// and says why.
class SipMessage
{
public:
    struct Header
    {
        QString name;
        QString value;
    };

    static SipMessage request(const QString &method, const QString &requestUri);
    static SipMessage response(int statusCode, const QString &reasonPhrase);

    static std::optional<SipMessage> parse(const QByteArray &data, QString *error = nullptr);
    // The head of a message parse() refused, as far as it can be read to answer it: at most
    // kMaxHeadForReply bytes, headers over the limits and the body left out. Null when not even
    // the start line and header lines can be read.
    static std::optional<SipMessage> parseForReply(const QByteArray &data);
    [[nodiscard]] QByteArray toBytes() const;

    [[nodiscard]] bool isRequest() const { return m_isRequest; }
    [[nodiscard]] bool isResponse() const { return !m_isRequest; }
    [[nodiscard]] QString method() const { return m_method; }
    [[nodiscard]] QString requestUri() const { return m_requestUri; }
    void setRequestUri(const QString &uri) { m_requestUri = uri; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] QString reasonPhrase() const { return m_reasonPhrase; }

    [[nodiscard]] const QList<Header> &headers() const { return m_headers; }
    [[nodiscard]] bool hasHeader(QStringView name) const;
    // The first value of the header (for a list header: the whole first header line's value).
    [[nodiscard]] QString header(QStringView name) const;
    // Every value: the header lines in order, each split at its commas when the header is a list.
    [[nodiscard]] QStringList headerValues(QStringView name) const;
    void addHeader(const QString &name, const QString &value);
    void prependHeader(const QString &name, const QString &value);
    // Replaces every line of the header with one line.
    void setHeader(const QString &name, const QString &value);
    void removeHeader(QStringView name);

    [[nodiscard]] QByteArray body() const { return m_body; }
    // Sets the body and its Content-Type (none for an empty body).
    void setBody(const QByteArray &body, const QString &contentType = {});

    // Shortcuts over the headers every message has.
    [[nodiscard]] QString callId() const { return header(u"Call-ID"); }
    [[nodiscard]] quint32 cseq() const;
    [[nodiscard]] QString cseqMethod() const;
    [[nodiscard]] QString fromTag() const;
    [[nodiscard]] QString toTag() const;
    [[nodiscard]] QString topViaBranch() const;
    // The first line, for logs.
    [[nodiscard]] QString startLine() const;

    // Checks what the user agent relies on: Call-ID, a parsable CSeq, From, To and a Via.
    [[nodiscard]] bool hasMandatoryHeaders(QString *error = nullptr) const;

    // The full name of a header written in its compact form ("i" -> "Call-ID"); others unchanged.
    static QString expandName(const QString &name);
    // True for headers whose value is a comma-separated list.
    static bool isListHeader(QStringView name);
    // Text that may stand as a header value we write: no CR, LF or NUL.
    static bool isSafeHeaderValue(QStringView value);

    // Upper bounds of what we accept from the network.
    static constexpr qsizetype kMaxMessageSize = 256 * 1024;
    static constexpr qsizetype kMaxHeaders = 256;
    static constexpr qsizetype kMaxHeaderValue = 16 * 1024;
    static constexpr qsizetype kMaxHeadForReply = 64 * 1024;
    // RFC 3261 section 8.1.1.5: a CSeq number is below 2**31.
    static constexpr quint32 kMaxCseq = 0x7fffffff;

private:
    static std::optional<SipMessage> parse(const QByteArray &data, QString *error, bool forReply);
    bool m_isRequest = true;
    QString m_method;
    QString m_requestUri;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    QList<Header> m_headers;
    QByteArray m_body;
};
