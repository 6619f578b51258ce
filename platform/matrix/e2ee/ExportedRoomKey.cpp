#include "ExportedRoomKey.h"

#include <QJsonArray>

namespace quelt::matrix::e2ee {

QJsonObject ExportedRoomKey::toJson() const
{
    return QJsonObject{
        {QStringLiteral("algorithm"), algorithm},
        {QStringLiteral("room_id"), roomId},
        {QStringLiteral("sender_key"), senderKey},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("session_key"), sessionKey},
        {QStringLiteral("sender_claimed_keys"), senderClaimedKeys},
        {QStringLiteral("forwarding_curve25519_key_chain"), QJsonArray::fromStringList(forwardingCurve25519KeyChain)},
    };
}

std::optional<ExportedRoomKey> ExportedRoomKey::fromJson(const QJsonObject &json)
{
    ExportedRoomKey key;
    const auto text = [&json](const char *name, QString &out) {
        const QJsonValue value = json.value(QLatin1String(name));
        if (!value.isString() || value.toString().isEmpty())
            return false;
        out = value.toString();
        return true;
    };
    if (!text("algorithm", key.algorithm) || !text("session_id", key.sessionId) ||
        !text("sender_key", key.senderKey) || !text("session_key", key.sessionKey))
        return std::nullopt;
    // A backed-up key has no room id of its own; the caller fills it in.
    key.roomId = json.value(QLatin1String("room_id")).toString();
    key.senderClaimedKeys = json.value(QLatin1String("sender_claimed_keys")).toObject();
    for (const auto &item : json.value(QLatin1String("forwarding_curve25519_key_chain")).toArray()) {
        if (!item.isString())
            return std::nullopt;
        key.forwardingCurve25519KeyChain << item.toString();
    }
    return key;
}

} // namespace quelt::matrix::e2ee
