#include "ServerState.h"

#include "PushRules.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace quelt::tesths {

ServerState::ServerState()
{
    termsPolicies = QJsonObject{
        {QStringLiteral("privacy_policy"),
         QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0")},
                     {QStringLiteral("en"),
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Privacy Policy")},
                                  {QStringLiteral("url"), QStringLiteral("http://127.0.0.1/privacy-1.0.html")}}}}},
    };
}

QSet<QString> Account::ignoredUsers() const
{
    QSet<QString> out;
    const QJsonObject list = accountData.value(QStringLiteral("m.ignored_user_list")).content.value(QStringLiteral("ignored_users")).toObject();
    for (auto it = list.begin(); it != list.end(); ++it)
        out.insert(it.key());
    return out;
}

QString ServerState::deviceKey(const QString &userId, const QString &deviceId)
{
    return userId + QLatin1Char('|') + deviceId;
}

qint64 ServerState::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 ServerState::advance()
{
    ++stream;
    changed.notify_all();
    return stream;
}

QString ServerState::randomString(int length) const
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(52)]));
    return out;
}

QString ServerState::newEventId() const
{
    // Room versions 4 and later use the URL-safe unpadded base64 of a hash.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    return QLatin1Char('$') +
           QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString ServerState::newRoomId() const
{
    return QLatin1Char('!') + randomString(18) + QLatin1Char(':') + serverName;
}

QString ServerState::userIdFor(const QString &localpart) const
{
    return QLatin1Char('@') + localpart + QLatin1Char(':') + serverName;
}

Account *ServerState::account(const QString &userId)
{
    const auto it = accounts.find(userId);
    return it == accounts.end() ? nullptr : &it->second;
}

Device *ServerState::deviceForToken(const QByteArray &token)
{
    const auto key = tokens.constFind(token);
    if (key == tokens.cend())
        return nullptr;
    const auto it = devices.find(*key);
    return it == devices.end() ? nullptr : &it->second;
}

Room *ServerState::room(const QString &roomId)
{
    const auto it = rooms.find(roomId);
    return it == rooms.end() ? nullptr : &it->second;
}

QList<Device *> ServerState::devicesOf(const QString &userId)
{
    QList<Device *> out;
    for (auto &[key, device] : devices)
        if (device.userId == userId)
            out.append(&device);
    return out;
}

Device &ServerState::login(const QString &userId, const QString &deviceId, const QString &displayName)
{
    const QString id = deviceId.isEmpty() ? randomString(10).toUpper() : deviceId;
    const QString key = deviceKey(userId, id);
    Device &device = devices[key];
    const bool isNew = device.deviceId.isEmpty();
    if (!device.accessToken.isEmpty())
        tokens.remove(device.accessToken);
    device.userId = userId;
    device.deviceId = id;
    if (!displayName.isEmpty() || isNew)
        device.displayName = displayName;
    device.accessToken = "syt_" + randomString(32).toLatin1();
    device.lastSeenTs = nowMs();
    tokens.insert(device.accessToken, key);
    if (isNew)
        noteDeviceListChange(userId);
    return device;
}

void ServerState::removeDevice(const QString &userId, const QString &deviceId)
{
    const auto it = devices.find(deviceKey(userId, deviceId));
    if (it == devices.end())
        return;
    tokens.remove(it->second.accessToken);
    devices.erase(it);
    noteDeviceListChange(userId);
}

StoredEvent &ServerState::appendEvent(Room &room, const QString &sender, const QString &type,
                                      const QJsonObject &content, std::optional<QString> stateKey,
                                      const QByteArray &token, const QString &txnId)
{
    StoredEvent e;
    e.eventId = newEventId();
    e.roomId = room.id;
    e.type = type;
    e.sender = sender;
    e.stateKey = std::move(stateKey);
    e.content = content;
    e.originServerTs = nowMs();
    e.senderToken = token;
    e.transactionId = txnId;
    e.stream = advance();
    StoredEvent &stored = room.append(std::move(e));
    PushRules::recordDecisions(*this, room, stored);
    return stored;
}

StoredEvent &ServerState::setMembership(Room &room, const QString &sender, const QString &target,
                                        const QString &membership, const QString &reason, const QJsonObject &extra)
{
    QJsonObject content = extra;
    content.insert(QStringLiteral("membership"), membership);
    if (membership == QLatin1String("join") || membership == QLatin1String("invite")) {
        if (const Account *a = account(target)) {
            if (!a->displayName.isEmpty())
                content.insert(QStringLiteral("displayname"), a->displayName);
            if (!a->avatarUrl.isEmpty())
                content.insert(QStringLiteral("avatar_url"), a->avatarUrl);
        }
    }
    if (!reason.isEmpty())
        content.insert(QStringLiteral("reason"), reason);
    const bool joinedBefore = room.membership(target) == QLatin1String("join");
    StoredEvent &e = appendEvent(room, sender, QStringLiteral("m.room.member"), content, target);
    // Other members must refetch the devices of users who start or stop sharing the room.
    if (joinedBefore != (membership == QLatin1String("join")))
        deviceListChanges.push_back(DeviceListChange{e.stream, target, room.id, joinedBefore});
    return e;
}

void ServerState::setAccountData(Account &acc, const QString &roomId, const QString &type, const QJsonObject &content)
{
    VersionedContent v{content, advance()};
    if (roomId.isEmpty())
        acc.accountData.insert(type, v);
    else
        acc.roomAccountData[roomId].insert(type, v);
}

QStringList ServerState::roomsOf(const QString &userId, const QString &membership) const
{
    QStringList out;
    for (const auto &[id, room] : rooms)
        if (room.membership(userId) == membership)
            out.append(id);
    return out;
}

bool ServerState::shareRoom(const QString &a, const QString &b) const
{
    for (const auto &[id, room] : rooms)
        if (room.membership(a) == QLatin1String("join") && room.membership(b) == QLatin1String("join"))
            return true;
    return false;
}

void ServerState::noteDeviceListChange(const QString &userId)
{
    deviceListChanges.push_back(DeviceListChange{advance(), userId, {}, false});
}

void ServerState::deviceListChangesBetween(const QString &viewer, qint64 from, qint64 to, QStringList &changed,
                                           QStringList &left) const
{
    const auto addUnique = [](QStringList &list, const QString &u) {
        if (!list.contains(u))
            list.append(u);
    };
    const QString joined = QStringLiteral("join");
    for (const DeviceListChange &change : deviceListChanges) {
        if (change.stream <= from || change.stream > to)
            continue;
        if (change.userId == viewer && change.left) {
            // The viewer left: members of that room it no longer meets anywhere are gone.
            if (rooms.count(change.roomId))
                for (const QString &u : rooms.at(change.roomId).membersWith(joined))
                    if (u != viewer && !shareRoom(u, viewer))
                        addUnique(left, u);
        } else if (change.userId == viewer || shareRoom(change.userId, viewer)) {
            addUnique(changed, change.userId);
        } else if (change.left) {
            // They left a room the viewer is in, and now share none with it.
            const Room *room = rooms.count(change.roomId) ? &rooms.at(change.roomId) : nullptr;
            if (room && room->membership(viewer) == joined)
                addUnique(left, change.userId);
        }
    }
    // A newly joined room brings its members' devices into view.
    for (const auto &[roomId, room] : rooms) {
        const qsizetype idx = room.membershipIndex(viewer);
        if (idx < 0 || room.membership(viewer) != joined)
            continue;
        const qint64 joinedAt = room.events[static_cast<size_t>(idx)].stream;
        if (joinedAt <= from || joinedAt > to)
            continue;
        for (const QString &u : room.membersWith(joined))
            if (u != viewer)
                addUnique(changed, u);
    }
    for (const QString &u : changed)
        left.removeAll(u);
}

} // namespace quelt::tesths
