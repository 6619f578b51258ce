#include "EncryptionAccess.h"

#include "../e2ee/Encryption.h"

namespace quelt::matrix {

EncryptionAccess::EncryptionAccess(e2ee::Encryption &encryption, QObject *parent)
    : IEncryptionAccess(parent), m_encryption(&encryption)
{
    connect(&encryption, &e2ee::Encryption::roomKeysAdded, this, [this](const QList<e2ee::ExportedRoomKey> &keys) {
        QList<BackupRoomKey> converted;
        converted.reserve(keys.size());
        for (const auto &key : keys)
            converted.append(toBackup(key));
        emit roomKeysAdded(converted);
    });
}

QString EncryptionAccess::ed25519Key() const { return m_encryption ? m_encryption->ed25519Key() : QString(); }
QString EncryptionAccess::curve25519Key() const { return m_encryption ? m_encryption->curve25519Key() : QString(); }
QJsonObject EncryptionAccess::deviceKeys() const { return m_encryption ? m_encryption->deviceKeys() : QJsonObject(); }

QJsonObject EncryptionAccess::signJson(QJsonObject object)
{
    return m_encryption ? m_encryption->signJson(std::move(object)) : object;
}

QList<BackupRoomKey> EncryptionAccess::exportRoomKeys()
{
    QList<BackupRoomKey> keys;
    if (!m_encryption)
        return keys;
    for (const auto &key : m_encryption->exportRoomKeys())
        keys.append(toBackup(key));
    return keys;
}

QCoro::Task<> EncryptionAccess::importBackedUpKeys(QList<BackupRoomKey> keys)
{
    QList<e2ee::ExportedRoomKey> converted;
    for (const auto &key : keys)
        if (auto exported = fromBackup(key))
            converted.append(std::move(*exported));
    if (m_encryption && !converted.isEmpty())
        m_encryption->importRoomKeys(converted, e2ee::RoomKeySource::Backup);
    co_return;
}

void EncryptionAccess::setOwnDeviceTrust(std::function<bool(const QString &, const QString &)> policy)
{
    if (m_encryption)
        m_encryption->setOwnDeviceTrust(std::move(policy));
}

BackupRoomKey EncryptionAccess::toBackup(const e2ee::ExportedRoomKey &key)
{
    BackupRoomKey backup;
    backup.roomId = key.roomId;
    backup.sessionId = key.sessionId;
    QJsonObject data = key.toJson();
    // The backup names room and session in its layout, not in the data.
    data.remove(QStringLiteral("room_id"));
    data.remove(QStringLiteral("session_id"));
    backup.sessionData = data;
    backup.forwardedCount = int(key.forwardingCurve25519KeyChain.size());
    return backup;
}

std::optional<e2ee::ExportedRoomKey> EncryptionAccess::fromBackup(const BackupRoomKey &key)
{
    QJsonObject data = key.sessionData;
    data.insert(QStringLiteral("room_id"), key.roomId);
    data.insert(QStringLiteral("session_id"), key.sessionId);
    return e2ee::ExportedRoomKey::fromJson(data);
}

} // namespace quelt::matrix
