/*
 * Talks to the homeserver's quest API: it loads the quest list as task rows and posts the
 * participant's address. loadQuests takes a sequence number, counts the load as running and hands
 * over to the static runLoad, which reads the answer through readQuestsAnswer and buildTasks, then
 * updates the rows and failure flags. confirmWallet starts such a load after a 200. Both requests
 * may outlast the service, so once they are answered it is reached only through a QPointer.
 */
#include "OrvaneService.h"

#include "Clock.h"
#include "EverHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcOrvane, "quelt.orvane", QtInfoMsg)

namespace quelt::orvane {

OrvaneService::OrvaneService(matrix::SessionAuthorizer session, std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock,
                             QObject *parent)
    : OrvaneService(std::move(session), std::move(transport), clock, Options{}, parent)
{
}

OrvaneService::OrvaneService(matrix::SessionAuthorizer session, std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock,
                             Options options, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_transport(std::move(transport)), m_clock(clock),
      m_options(std::move(options))
{
    if (m_options.loadAtStart) {
        // The coroutine runs at once up to its first suspension, so its first changed signal goes
        // out before a caller can connect.
        auto loading = loadQuests();
        Q_UNUSED(loading);
    }
}

OrvaneService::~OrvaneService() = default;

void OrvaneService::dispose() { m_disposed = true; }

void OrvaneService::print(const QString &line) const
{
    if (m_options.print)
        m_options.print(line);
    else
        qCInfo(lcOrvane).noquote() << line;
}

QUrl OrvaneService::endpoint(const QByteArray &path) const { return EverHttp::resolve(m_session.homeserver(), path); }

QCoro::Task<> OrvaneService::loadQuests()
{
    if (m_disposed)
        co_return;
    const quint64 sequence = ++m_nextSequence;
    // Raised before the signal, so listeners already see isLoading as true.
    ++m_running;
    emit changed();
    co_await runLoad(QPointer<OrvaneService>(this), sequence);
}

QCoro::Task<> OrvaneService::runLoad(QPointer<OrvaneService> self, quint64 sequence)
{
    std::optional<QList<OrvaneTask>> fresh;
    bool missing = false;
    try {
        matrix::HttpRequest request;
        request.method = "GET";
        request.url = self->endpoint("_venom/quests");
        request.maxResponseBytes = kMaxAnswerBytes;
        if (request.url.isEmpty())
            throw QuestsFormatError("the homeserver has no address");
        self->m_session.authorize(request);
        const std::chrono::milliseconds limit = self->m_options.answerLimit;
        // Held here so that the transport lives until the request ends, even if the service goes
        // first.
        const std::shared_ptr<matrix::IHttpTransport> transport = self->m_transport;
        Clock &clock = self->m_clock;
        // Only the body counts: an error page fails to read, an error object
        // has no list.
        const EverHttpAnswer answer = co_await EverHttp::send(*transport, clock, std::move(request), limit);
        if (!self)
            co_return;
        // Noted before the body is read, because the error page of a 404 may make the reader
        // throw.
        missing = answer.status == 404;
        const QuestsAnswer read = readQuestsAnswer(answer.body);
        if (!read.listed)
            self->print(QStringLiteral("Invalid quests format: ") + read.found);
        else
            fresh = buildTasks(read.quests);
    } catch (const std::exception &error) {
        if (self)
            self->print(QStringLiteral("Quests error: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Lowered even when disposed, so the count stays right; no signal goes out then.
    --self->m_running;
    if (self->m_disposed)
        co_return;
    self->m_lastLoadFailed = !fresh;
    self->m_questApiMissing = !fresh && missing;
    // If load 2 ends before load 1, m_shownSequence is 2 and the rows of load 1 are dropped,
    // though its outcome still sets the two flags above.
    if (fresh && sequence > self->m_shownSequence) {
        self->m_shownSequence = sequence;
        self->m_tasks = std::move(*fresh);
        emit self->changed();
    }
    emit self->changed();
}

QCoro::Task<> OrvaneService::confirmWallet(QString address)
{
    matrix::HttpRequest request;
    request.method = "POST";
    request.url = endpoint("_venom/participant_address");
    if (request.url.isEmpty())
        throw ConfirmWalletFailedException();
    // Sent as text, as the quest server reads it; Qt would otherwise label a
    // body it is handed as a form.
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    // For the address abc the body is {"address":"abc"}; Qt escapes quotes and the like.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("address"), address}}).toJson(QJsonDocument::Compact);
    request.maxResponseBytes = 64 * 1024;
    m_session.authorize(request);
    QPointer<OrvaneService> self(this);
    const std::shared_ptr<matrix::IHttpTransport> transport = m_transport;
    const EverHttpAnswer answer = co_await EverHttp::send(*transport, m_clock, std::move(request), m_options.answerLimit);
    if (answer.status == 200) {
        if (self && !self->m_disposed) {
            // This load gets a higher number than those already running, so their older answers
            // cannot replace its rows.
            auto reloading = self->loadQuests();
            Q_UNUSED(reloading);
        }
        co_return;
    }
    // Kept apart from other statuses because the address sheet shows its own text for it.
    if (answer.status == 400)
        throw ConfirmWalletInvalidAddressException();
    throw ConfirmWalletFailedException();
}

} // namespace quelt::orvane
