/*
 * Stands in for the HTTP layer in tests, with no network involved. A request passed to the
 * transport is recorded, then offered to a handler whose canned answer completes the reply before
 * the caller receives it. Without an answer the reply stays open, and a test fetches it from the
 * pending list and finishes it by hand. The caller owns each reply; the transport only watches it.
 */
#pragma once

#include "HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace quelt::matrix::test {

class FakeReply final : public HttpReply {
public:
    bool isFinished() const override { return m_done; }
    int status() const override { return m_status; }
    QByteArray body() const override { return m_body; }
    QString transportError() const override { return m_error; }
    bool tooLarge() const override { return m_tooLarge; }
    QByteArray header(const QByteArray &name) const override
    {
        for (const auto &[key, value] : m_headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    void abort() override
    {
        if (!m_done)
            finishWithError(QStringLiteral("aborted"));
    }

    // State is stored before the signal goes out, because directly connected slots run inside the
    // emit and read status and body at once.
    void finish(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        m_done = true;
        m_status = status;
        m_body = std::move(body);
        m_headers = std::move(headers);
        emit finished();
    }
    // Leaves the status as it was, so a reply that never got an answer reports 0 next to the error
    // text.
    void finishWithError(QString error)
    {
        m_done = true;
        m_error = std::move(error);
        emit finished();
    }
    void finishTooLarge()
    {
        m_done = true;
        m_tooLarge = true;
        m_error = QStringLiteral("response too large");
        emit finished();
    }

private:
    bool m_done = false;
    bool m_tooLarge = false;
    int m_status = 0;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QString m_error;
};

// With several fields set, networkError wins over tooLarge, and either one makes send() ignore
// status and body.
struct Canned {
    int status = 200;
    QByteArray body;
    QString networkError; // set: no HTTP answer
    bool tooLarge = false;

    static Canned json(int status, const QJsonObject &object)
    {
        return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}, false};
    }
};

// Answers requests from a handler; a handler returning nullopt leaves the
// request pending (see pending()) until the test answers it or it is aborted.
class FakeTransport final : public IHttpTransport {
public:
    using Handler = std::function<std::optional<Canned>(const HttpRequest &)>;

    explicit FakeTransport(Handler handler = {}) : m_handler(std::move(handler)) {}
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    std::unique_ptr<HttpReply> send(const HttpRequest &sent) override
    {
        // A streamed body is read whole here, so handlers and tests see it
        // as they see any other.
        HttpRequest request = sent;
        // Draining the device into body and dropping this copy's handle lets bodyOf() work on
        // streamed requests too.
        if (request.bodyDevice) {
            request.body = request.bodyDevice->readAll();
            request.bodyDevice.reset();
        }
        // Recorded before the handler runs, so a handler that looks at requests() finds the
        // current request last.
        m_requests.append(request);
        auto reply = std::make_unique<FakeReply>();
        std::optional<Canned> canned = m_handler ? m_handler(request) : std::nullopt;
        if (canned) {
            // These calls emit finished() before the caller can connect to it, so callers must
            // check isFinished() on the returned reply.
            if (!canned->networkError.isEmpty())
                reply->finishWithError(canned->networkError);
            else if (canned->tooLarge)
                reply->finishTooLarge();
            else
                reply->finish(canned->status, canned->body);
        } else {
            m_pending.append(reply.get());
        }
        return reply;
    }

    const QList<HttpRequest> &requests() const { return m_requests; }
    QList<HttpRequest> requestsTo(const QString &pathPart) const
    {
        QList<HttpRequest> out;
        for (const auto &r : m_requests)
            if (r.url.path().contains(pathPart))
                out << r;
        return out;
    }
    // Replies still waiting for an answer.
    QList<FakeReply *> pending()
    {
        // The QPointer entries turn null when the caller destroys a reply, which is why they are
        // tested first. The returned raw pointers carry no such guard.
        QList<FakeReply *> out;
        for (const auto &p : m_pending)
            if (p && !p->isFinished())
                out << p.data();
        return out;
    }

private:
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QList<QPointer<FakeReply>> m_pending;
};

// A body that is not a JSON object, such as an array or malformed text, yields an empty object.
inline QJsonObject bodyOf(const HttpRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

} // namespace quelt::matrix::test
