#pragma once

// A transport for benchmarks that drive the Matrix client without a server:
// each request is answered from a table by the end of its path, on the next
// turn of the event loop, and every request is recorded with the moment it
// reached the transport.

#include "HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace quelt::bench {

class CannedReply final : public matrix::HttpReply {
public:
    CannedReply(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        if (m_status > 0)
            QTimer::singleShot(0, this, [this] { finish(); });
    }
    bool isFinished() const override { return m_done; }
    int status() const override { return m_done ? m_status : 0; }
    QByteArray body() const override { return m_body; }
    QString transportError() const override { return m_error; }
    bool tooLarge() const override { return false; }
    void abort() override
    {
        if (m_done)
            return;
        m_error = QStringLiteral("aborted");
        finish();
    }

private:
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        emit finished();
    }
    bool m_done = false;
    int m_status;
    QByteArray m_body;
    QString m_error;
};

class CannedTransport final : public matrix::IHttpTransport {
public:
    struct Sent {
        matrix::HttpRequest request;
        std::chrono::steady_clock::time_point at;
    };
    // (status, JSON body) for a request; status 0 leaves it unanswered.
    using Answer = std::function<std::pair<int, QJsonObject>(const matrix::HttpRequest &)>;

    // Answers by the end of the path; unknown paths get an empty object.
    void on(const QString &pathEnd, Answer answer) { m_answers.emplace_back(pathEnd, std::move(answer)); }
    void on(const QString &pathEnd, int status, QJsonObject body)
    {
        on(pathEnd, [status, body](const matrix::HttpRequest &) { return std::pair{status, body}; });
    }

    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        sent.push_back({request, std::chrono::steady_clock::now()});
        const QString path = request.url.path();
        for (auto it = m_answers.rbegin(); it != m_answers.rend(); ++it) {
            if (path.endsWith(it->first)) {
                const auto [status, body] = it->second(request);
                return std::make_unique<CannedReply>(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
            }
        }
        return std::make_unique<CannedReply>(200, QByteArrayLiteral("{}"));
    }

    int countTo(const QString &pathPart) const
    {
        int n = 0;
        for (const auto &s : sent)
            n += s.request.url.path().contains(pathPart) ? 1 : 0;
        return n;
    }

    std::vector<Sent> sent;

private:
    std::vector<std::pair<QString, Answer>> m_answers;
};

} // namespace quelt::bench
