#include "OnlineMembers.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOnlineMembers, "quelt.chat.conversation.presence")

namespace quelt::chat {

namespace {

bool isOnline(const matrix::PresenceInfo &presence) { return presence.presence == QLatin1String("online"); }

} // namespace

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
