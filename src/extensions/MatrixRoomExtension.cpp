#include "MatrixRoomExtension.h"

#include "MatrixEventExtension.h"
#include "MatrixEventLoaders.h"
#include "MatrixHelper.h"
#include "Room.h"

#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

namespace quelt {

using matrix::MatrixEvent;
using matrix::Room;

namespace {

Q_LOGGING_CATEGORY(lcRoomExtension, "quelt.extensions.room", QtWarningMsg)

const QString kGroupCallMember = QStringLiteral("com.famedly.call.member");

template <typename Data>
std::optional<Data> readGate(const Room &room, const QString &type)
{
    const auto *event = room.stateEvent(type, QString());
    if (!event)
        return std::nullopt;
    try {
        return Data::fromJson(event->content);
    } catch (const std::exception &error) {
        qCWarning(lcRoomExtension).noquote() << "Unreadable" << type << "state:" << QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

QString serverOf(const QString &userId)
{
    const auto colon = userId.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : userId.mid(colon + 1);
}

// Leaves the characters room ids, aliases and server names are made of
// readable, and encodes those that would end or split the link.
QString linkComponent(const QString &value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value, QByteArrayLiteral("!#@:$+,;=-._~[]")));
}

qint64 powerLevelOf(const Room &room, const QString &userId, bool hasPowerLevels,
                    const matrix::PowerLevelsContent &levels)
{
    if (hasPowerLevels)
        return levels.userLevel(userId);
    // Without a power-levels event the creator holds full power.
    const auto *create = room.stateEvent(QStringLiteral("m.room.create"), QString());
    if (!create)
        return 0;
    const auto creator = create->content.value(QLatin1String("creator")).toString(create->sender);
    return creator == userId ? 100 : 0;
}

} // namespace

std::optional<TokenRoomData> MatrixRoomExtension::tokenRoomData(const Room &room)
{
    return readGate<TokenRoomData>(room, QStringLiteral("chat.quelt.room.token"));
}

std::optional<NftRoomData> MatrixRoomExtension::nftRoomData(const Room &room)
{
    return readGate<NftRoomData>(room, QStringLiteral("chat.quelt.nft"));
}

bool MatrixRoomExtension::isSavedMessages(const Room &room, const QString &ownUserId, const QString &directPartner)
{
    return room.hasTag(QStringLiteral("m.favourite")) && !ownUserId.isEmpty() && directPartner == ownUserId;
}

QCoro::Task<QList<MatrixEvent>> MatrixRoomExtension::unreadMessages(const Room &room, IRoomEventSource &source)
{
    const qint64 wanted = room.notificationCount();
    const QString roomId = room.id();
    QList<MatrixEvent> out;
    if (wanted <= 0)
        co_return out;
    const QString dir = QStringLiteral("b");
    const QString filter = QStringLiteral("{\"unread_thread_notifications\":true}");
    std::optional<QString> from;
    bool addedAny = true;
    while (addedAny && out.size() < wanted) {
        auto page = co_await source.messages(roomId, from, dir, filter);
        if (page.chunk.isEmpty())
            break;
        from = page.end;
        addedAny = false;
        for (auto &event : page.chunk) {
            if (MatrixHelper::isVisibleEvent(event.type)) {
                out << std::move(event);
                addedAny = true;
            }
        }
        // The start of the history: asking again would repeat the live end.
        if (!from)
            break;
    }
    if (out.size() > wanted)
        out.resize(wanted);
    co_return out;
}

QList<MatrixEvent> MatrixRoomExtension::getGroupCallEvents(const Room &room)
{
    QList<MatrixEvent> out;
    for (const auto *event : room.stateEvents(kGroupCallMember))
        out << *event;
    std::stable_sort(out.begin(), out.end(),
                     [](const MatrixEvent &a, const MatrixEvent &b) { return a.originServerTs < b.originServerTs; });
    return out;
}

QCoro::Task<std::optional<MatrixEvent>> MatrixRoomExtension::getStartGroupCallEvent(const Room &room, QString callId,
                                                                                    IRoomEventSource &source)
{
    QList<MatrixEvent> ofCall;
    for (const auto *event : room.stateEvents(kGroupCallMember)) {
        if (MatrixEventExtension::groupCallId(*event) == callId)
            ofCall << *event;
    }
    std::optional<MatrixEvent> earliest;
    for (const auto &event : ofCall) {
        auto origin = co_await MatrixEventLoaders::getOriginGroupCallEvent(event, callId, source);
        if (!earliest || origin.originServerTs < earliest->originServerTs)
            earliest = std::move(origin);
    }
    co_return earliest;
}

namespace {

// The program's web invite page opens the rooms of the server it is served
// for (the page's host or a subdomain of the room's server); a room of any
// other server gets the public permalink, which every Matrix client opens.
QString inviteAddressFor(const QString &roomIdOrAlias, const LinkSettings &links)
{
    const QString server = serverOf(roomIdOrAlias).toLower();
    const QString webHost = QUrl(links.webInviteAddress).host().toLower();
    const bool served = server.isEmpty() || webHost == server || webHost.endsWith(QLatin1Char('.') + server);
    return served ? links.webInviteAddress : links.permalinkBase + QStringLiteral("#/");
}

} // namespace

QString MatrixRoomExtension::getRoomInviteLink(const Room &room, const LinkSettings &links)
{
    const auto alias = room.canonicalAlias();
    if (!alias.isEmpty())
        return inviteAddressFor(alias, links) + linkComponent(alias);

    QList<matrix::RoomMember> participants;
    for (const auto &member : room.members()) {
        if (member.membership == QLatin1String("join") || member.membership == QLatin1String("invite") ||
            member.membership == QLatin1String("knock"))
            participants << member;
    }
    // The room keeps its state unordered; take members in the order they
    // came in (by their membership event), so ties below are decided the
    // same way every time.
    const auto joinedAt = [&room](const matrix::RoomMember &member) {
        const auto *event = room.stateEvent(QStringLiteral("m.room.member"), member.userId);
        return event ? event->originServerTs : 0;
    };
    std::stable_sort(participants.begin(), participants.end(), [&](const auto &a, const auto &b) {
        const auto at = joinedAt(a);
        const auto bt = joinedAt(b);
        return at != bt ? at < bt : a.userId < b.userId;
    });

    QStringList via;
    const bool hasPowerLevels = room.stateEvent(QStringLiteral("m.room.power_levels"), QString()) != nullptr;
    const auto levels = room.powerLevels();
    QList<QPair<qint64, QString>> powerful;
    for (const auto &member : participants) {
        const auto level = powerLevelOf(room, member.userId, hasPowerLevels, levels);
        if (level < 50 || (hasPowerLevels && level < levels.usersDefault))
            continue;
        powerful.append({level, member.userId});
    }
    if (!powerful.isEmpty()) {
        std::stable_sort(powerful.begin(), powerful.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto server = serverOf(powerful.last().second);
        if (!server.isEmpty())
            via << server;
    }

    QList<QPair<QString, int>> counts; // first-seen order
    for (const auto &member : participants) {
        if (!matrix::isValidUserId(member.userId))
            continue;
        const auto server = serverOf(member.userId);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == server; });
        if (it == counts.end())
            counts.append({server, 1});
        else
            ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    for (int i = 0; i < 3 && !counts.isEmpty(); ++i) {
        const auto server = counts.takeLast().first;
        if (!via.contains(server))
            via << server;
    }

    QStringList query;
    for (const auto &server : via.mid(0, 2))
        query << QStringLiteral("via=") + linkComponent(server);
    return inviteAddressFor(room.id(), links) + linkComponent(room.id()) + QLatin1Char('?') + query.join(QLatin1Char('&'));
}

std::optional<MatrixRoomExtension::InviteTarget> MatrixRoomExtension::parseRoomInviteLink(const QString &link,
                                                                                         const LinkSettings &links)
{
    if (!link.startsWith(links.webInviteAddress))
        return std::nullopt;
    const auto rest = link.mid(links.webInviteAddress.size());
    const auto question = rest.indexOf(QLatin1Char('?'));
    InviteTarget target;
    target.roomIdOrAlias = QUrl::fromPercentEncoding(rest.left(question).toUtf8());
    if (question >= 0) {
        for (const auto &pair : rest.mid(question + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            if (pair.startsWith(QLatin1String("via=")))
                target.via << QUrl::fromPercentEncoding(pair.mid(4).toUtf8());
        }
    }
    if (!matrix::isValidRoomId(target.roomIdOrAlias) && !matrix::isValidRoomAlias(target.roomIdOrAlias))
        return std::nullopt;
    return target;
}

} // namespace quelt
