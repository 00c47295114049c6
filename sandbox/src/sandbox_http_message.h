#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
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
    // Further header lines, each "Name: value" without its line end.
    QList<QByteArray> headers;
    // An answer given later: the connection hands `later` the function that sends it; the route
    // keeps that and calls it once. Meanwhile the connection answers nothing else (in order).
    using Reply = std::function<void(const SandboxHttpResponse &)>;
    std::function<void(Reply)> later;

    static SandboxHttpResponse json(const nlohmann::ordered_json &body, int status = 200);
    static SandboxHttpResponse text(int status, const QByteArray &body);
    [[nodiscard]] QByteArray serialize() const;
};
