#pragma once

#include "Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace quelt::chains {

struct ChainHttpRequest {
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A part of the URL that is an access key: it never reaches a log.
    QString urlSecret;
};

// JSON over HTTP for the chain clients, on Qt Network. Every request has a
// time limit (30 s unless told otherwise), measured on the given clock.
// Bodies are decoded with the charset the answer names, UTF-8 when it names
// none (JSON's own encoding), and must hold one JSON object.
// Failures throw ChainError: Network, Timeout or BadReply.
class ChainHttp {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{30'000};

    // Uses its own access manager when none is given; it must live on the
    // thread that sends.
    explicit ChainHttp(QNetworkAccessManager *manager = nullptr, Clock &clock = Clock::system(),
                       std::chrono::milliseconds timeout = DefaultTimeout);
    ~ChainHttp();

    QCoro::Task<QJsonObject> send(ChainHttpRequest request);

    // The URL as it may be logged: without user information, query, or the
    // secret part of the path.
    static QString loggableUrl(const QUrl &url, const QString &secret);
    // Text of a body in the charset its content type names.
    static QString decodeBody(const QByteArray &body, const QByteArray &contentType);

private:
    QNetworkAccessManager *m_manager;
    std::unique_ptr<QNetworkAccessManager> m_owned;
    Clock &m_clock;
    std::chrono::milliseconds m_timeout;
};

} // namespace quelt::chains
