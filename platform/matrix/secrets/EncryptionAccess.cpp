/*
 * Adapts the client's end-to-end encryption object to IEncryptionAccess, turning exported room
 * keys into the backup's shape and back. Calls reach the encryption through a guarded pointer, so
 * after it is destroyed the getters answer empty and the setters do nothing. New room keys flow
 * out through roomKeysAdded, converted by toBackup. Restored keys flow in through
 * importBackedUpKeys, which works on a pool thread when a share of the encryption can be had and
 * on the calling thread otherwise.
 */
#include "EncryptionAccess.h"

#include "../e2ee/Encryption.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

namespace quelt::matrix {

EncryptionAccess::EncryptionAccess(e2ee::Encryption &encryption, std::weak_ptr<e2ee::Encryption> shared,
                                   QObject *parent)
    : IEncryptionAccess(parent), m_encryption(&encryption), m_shared(std::move(shared))
{
    connect(&encryption, &e2ee::Encryption::roomKeysAdded, this, [this](const QList<e2ee::ExportedRoomKey> &keys) {
        QList<BackupRoomKey> converted;
        converted.reserve(keys.size());
        for (const auto &key : keys) {
            BackupRoomKey backup = toBackup(key);
            // toBackup leaves this flag false, so the key's source decides it here. KeyBackup
            // skips flagged keys when it queues uploads; without this a restore would send its own
            // keys back to the server.
            backup.fromBackup = key.source == e2ee::RoomKeySource::Backup;
            converted.append(std::move(backup));
        }
        emit roomKeysAdded(converted);
    });
}

QString EncryptionAccess::ed25519Key() const { return m_encryption ? m_encryption->ed25519Key() : QString(); }
QString EncryptionAccess::curve25519Key() const { return m_encryption ? m_encryption->curve25519Key() : QString(); }
QJsonObject EncryptionAccess::deviceKeys() const { return m_encryption ? m_encryption->deviceKeys() : QJsonObject(); }

QJsonObject EncryptionAccess::signJson(QJsonObject object)
{
    // Once the encryption is gone, the object comes back as it was handed in, without a signature.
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

namespace {

// Drops a key that fromBackup cannot convert, so the result may be shorter than the input.
QList<e2ee::ExportedRoomKey> exportedForm(const QList<BackupRoomKey> &keys)
{
    QList<e2ee::ExportedRoomKey> converted;
    converted.reserve(keys.size());
    for (const auto &key : keys)
        if (auto exported = EncryptionAccess::fromBackup(key))
            converted.append(std::move(*exported));
    return converted;
}

// Built outside the coroutine that runs it: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it.
std::function<int()> importJob(std::shared_ptr<e2ee::Encryption> encryption, QList<BackupRoomKey> keys)
{
    return [encryption = std::move(encryption), keys = std::move(keys)] {
        return encryption->importRoomKeys(exportedForm(keys), e2ee::RoomKeySource::Backup, /*persist=*/false);
    };
}

} // namespace

QCoro::Task<> EncryptionAccess::importBackedUpKeys(QList<BackupRoomKey> keys)
{
    if (keys.isEmpty())
        co_return;
    if (std::shared_ptr<e2ee::Encryption> shared = m_shared.lock()) {
        // Thousands of sessions take a while to open and seal: not on the
        // UI thread. The share keeps the encryption while the pool works.
        std::function<int()> job = importJob(shared, std::move(keys));
        const int imported = co_await QtConcurrent::run(std::move(job));
        // The job imported with persist=false, so storing is left to this step, which is skipped
        // when the import returned 0.
        if (imported > 0)
            co_await shared->persistPending();
        co_return;
    }
    // With no share to hold, the import runs on the caller's thread and leaves persist at its
    // default.
    const QList<e2ee::ExportedRoomKey> converted = exportedForm(keys);
    if (m_encryption && !converted.isEmpty())
        m_encryption->importRoomKeys(converted, e2ee::RoomKeySource::Backup);
}

void EncryptionAccess::setOwnDeviceTrust(std::function<bool(const QString &, const QString &)> policy)
{
    if (m_encryption)
        m_encryption->setOwnDeviceTrust(std::move(policy));
}

QCoro::Task<> EncryptionAccess::ensureDeviceKeysUploaded()
{
    QPointer<e2ee::Encryption> encryption = m_encryption;
    if (encryption)
        co_await encryption->ensureDeviceKeysUploaded();
}

void EncryptionAccess::setOwnTrustRefresh(std::function<QCoro::Task<>()> refresh)
{
    if (m_encryption)
        m_encryption->setOwnTrustRefresh(std::move(refresh));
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
    // A forwarding chain of three keys gives a count of 3; an empty chain gives 0.
    backup.forwardedCount = int(key.forwardingCurve25519KeyChain.size());
    return backup;
}

// The reverse of toBackup: puts the room and session ids back, replacing values the data may hold
// under those names, before fromJson reads it.
std::optional<e2ee::ExportedRoomKey> EncryptionAccess::fromBackup(const BackupRoomKey &key)
{
    QJsonObject data = key.sessionData;
    data.insert(QStringLiteral("room_id"), key.roomId);
    data.insert(QStringLiteral("session_id"), key.sessionId);
    return e2ee::ExportedRoomKey::fromJson(data);
}

} // namespace quelt::matrix
