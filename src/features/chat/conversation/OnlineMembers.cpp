/*
 * Presence is answered from what the client already holds before the server is asked. The single
 * lookup shares one running fetch among its callers by way of a marker object on the client, while
 * the count first takes every cached member and then fetches the rest in turn.
 */
#include "OnlineMembers.h"

#include "MatrixClient.h"

#include <QCoroSignal>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcOnlineMembers, "quelt.chat.conversation.presence")

namespace quelt::chat {

namespace {

bool isOnline(const matrix::PresenceInfo &presence) { return presence.presence == QLatin1String("online"); }

// A fetch on its way is a marker object, a child of its client named after
// the user, that goes when the fetch ends (or with the client).
QString fetchMarkerName(const QString &userId) { return QStringLiteral("presence fetch ") + userId; }

} // namespace

QCoro::Task<matrix::PresenceInfo> askPresence(QPointer<matrix::MatrixClient> client, QString userId)
{
    if (!client)
        throw std::runtime_error("the client is gone");
    if (auto known = client->cachedPresence(userId))
        co_return *known;
    const QString name = fetchMarkerName(userId);
    if (const QPointer<QObject> fetching = client->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
        // The client keeps what the fetch brings: read it there once it ended.
        co_await qCoro(fetching.data(), &QObject::destroyed);
        if (client)
            if (auto answer = client->cachedPresence(userId))
                co_return *answer;
        // An empty cache here means the shared fetch failed or the client went, so waiters fail
        // along with the caller that sent the request.
        throw std::runtime_error("the presence could not be read");
    }
    QPointer<QObject> marker = new QObject(client.data());
    marker->setObjectName(name);
    // The marker goes on success and failure alike, which wakes the waiters. Through the QPointer
    // the delete does nothing if the client already took its child along.
    const auto ended = [&marker] { delete marker.data(); };
    try {
        matrix::PresenceInfo presence = co_await client->getPresence(userId);
        ended();
        co_return presence;
    } catch (...) {
        ended();
        throw;
    }
}

QCoro::Task<std::optional<int>> countOnlineMembers(std::shared_ptr<IPresenceSource> source, QStringList members,
                                                   std::shared_ptr<bool> alive)
{
    int online = 0;
    QStringList unknown;
    for (const QString &member : members) {
        if (const auto presence = source->cached(member))
            online += isOnline(*presence) ? 1 : 0;
        else
            unknown << member;
    }
    // Each await may outlast the screen, hence the check before every fetch and once more after
    // the last. With two cached online and one of three fetched online, the result is 3.
    for (const QString &member : unknown) {
        if (!*alive)
            co_return std::nullopt;
        bool fetchedOnline = false;
        try {
            fetchedOnline = isOnline(co_await source->fetch(member));
        } catch (...) {
            qCInfo(lcOnlineMembers) << "A member's presence could not be read; counted as not online";
        }
        online += fetchedOnline ? 1 : 0;
    }
    if (!*alive)
        co_return std::nullopt;
    co_return online;
}

} // namespace quelt::chat
