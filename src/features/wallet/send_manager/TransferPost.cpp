/*
 * Posts one room event through the Matrix client and follows it through the states "posting",
 * "posted" and "failed". post() does the work as a coroutine, and retry() runs it again from
 * "failed" with the same stored content and transaction id.
 */
#include "TransferPost.h"

#include "MatrixClient.h"

#include <QLoggingCategory>

namespace quelt::sendmanager {

namespace {
Q_LOGGING_CATEGORY(lcTransferPost, "quelt.wallet.send.post")
}

TransferPost::TransferPost(matrix::MatrixClient *client, QString roomId, QString type, QJsonObject content,
                           matrix::MessageRelations relations, QObject *parent)
    : QObject(parent), m_client(client), m_roomId(std::move(roomId)), m_type(std::move(type)),
      m_content(std::move(content)), m_relations(std::move(relations)),
      m_transactionId(client ? client->generateTransactionId() : QString())
{
}

void TransferPost::setState(const QString &state)
{
    if (m_state == state)
        return;
    // The initial state is already "posting", so the first post() emits no stateChanged.
    m_state = state;
    emit stateChanged();
}

QCoro::Task<bool> TransferPost::post()
{
    if (m_running || m_state == QLatin1String("posted"))
        co_return m_state == QLatin1String("posted");
    // The post may be destroyed while the request is awaited, so members are touched afterwards
    // only if this pointer still holds.
    QPointer<TransferPost> self(this);
    QPointer<matrix::MatrixClient> client = m_client;
    m_running = true;
    setState(QStringLiteral("posting"));
    QString eventId;
    bool ok = false;
    if (client) {
        try {
            eventId = co_await client->sendContent(m_roomId, m_type, m_content, m_relations, m_transactionId);
            ok = true;
        } catch (const std::exception &error) {
            qCWarning(lcTransferPost) << "the transfer's room event was not posted:" << error.what();
        }
    }
    if (!self)
        co_return ok;
    // Cleared before the signals, so a handler of failed() can call retry() at once.
    m_running = false;
    if (ok) {
        // Set before the state, because eventId shares the stateChanged signal.
        m_eventId = eventId;
        setState(QStringLiteral("posted"));
        emit posted(eventId);
    } else {
        setState(QStringLiteral("failed"));
        emit failed();
    }
    co_return ok;
}

void TransferPost::retry()
{
    if (m_state != QLatin1String("failed"))
        return;
    auto running = post();
    Q_UNUSED(running);
}

} // namespace quelt::sendmanager
