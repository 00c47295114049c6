#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

// One HTTP request as the sandbox received it: header lines in the order and spelling they came.
struct SandboxHttpRequest
{
    QByteArray method;
    QByteArray target; // as on the request line
    QString path;      // decoded path without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (any case); empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] nlohmann::ordered_json toJson() const;
};

// One answer; drop closes the connection without answering.
struct SandboxHttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool drop = false;

    static SandboxHttpResponse json(const nlohmann::ordered_json &body, int status = 200);
    static SandboxHttpResponse text(int status, const QByteArray &body);
    [[nodiscard]] QByteArray serialize() const;
};
