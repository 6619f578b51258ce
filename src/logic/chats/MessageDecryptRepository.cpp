#include "MessageDecryptRepository.h"

#include "MatrixClient.h"
#include "secrets/AccountSecrets.h"
#include "secrets/EncryptionAccess.h"
#include "secrets/KeyBackup.h"
#include "secrets/PkDecryption.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcMessageDecrypt, "quelt.chats.decrypt", QtWarningMsg)

namespace {
const QString kEncrypted = QStringLiteral("m.room.encrypted");
}

MessageDecryptRepository::MessageDecryptRepository(matrix::MatrixClient &client) : m_client(client) {}

QJsonObject MessageDecryptRepository::getRoomKeys(const QJsonObject &keyData, const matrix::MatrixEvent &event)
{
    const QString sessionId = event.content.value(QLatin1String("session_id")).toString();
    return {{QStringLiteral("rooms"),
             QJsonObject{{event.roomId, QJsonObject{{QStringLiteral("sessions"), QJsonObject{{sessionId, keyData}}}}}}}};
}

QCoro::Task<std::optional<MessageDecryptRepository::BackupData>>
MessageDecryptRepository::backupData(const matrix::MatrixEvent &event)
{
    auto &backup = matrix::AccountSecrets::of(m_client).keyBackup();
    // Not caught: an account without a backup fails here.
    const matrix::BackupVersion version = co_await backup.currentVersion();
    const QJsonValue sessionValue = event.content.value(QLatin1String("session_id"));
    if (!sessionValue.isString())
        throw std::invalid_argument("the event's session_id is not text");
    const QString sessionId = sessionValue.toString();
    try {
        const QString roomId = event.roomId;
        const auto keyData = co_await backup.sessionBackup(version.version, roomId, sessionId);
        const QString publicKey = version.publicKey();
        if (!keyData || publicKey.isEmpty())
            co_return std::nullopt;
        co_return BackupData{getRoomKeys(*keyData, event), publicKey};
    } catch (const std::exception &e) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::backupData]" << e.what();
        co_return std::nullopt;
    }
}

std::unique_ptr<matrix::PkDecryption> MessageDecryptRepository::getPrivateKey() const
{
    return matrix::AccountSecrets::of(m_client).keyBackup().cachedPrivateKey();
}

QCoro::Task<std::optional<matrix::MatrixEvent>> MessageDecryptRepository::decryptByBackup(matrix::MatrixEvent event)
{
    if (event.type != kEncrypted) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByBackup] Event not encrypted";
        co_return std::nullopt;
    }
    if (!m_client.hasEncryption()) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByBackup] Encryption not enabled!";
        co_return std::nullopt;
    }
    qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByBackup] Start decrypt event";
    const auto data = co_await backupData(event);
    if (!data) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByBackup] Keys not found in current backup";
        co_return std::nullopt;
    }
    auto privateKey = getPrivateKey();
    if (!privateKey) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByBackup] privateKey is null";
        co_return std::nullopt;
    }
    const QString sessionId = event.content.value(QLatin1String("session_id")).toString();
    const QJsonObject keyData = data->roomKeys.value(QLatin1String("rooms")).toObject().value(event.roomId).toObject()
                                    .value(QLatin1String("sessions")).toObject().value(sessionId).toObject();
    // A key that is not the backup's cannot open its sessions; the event
    // then comes back as it was.
    // The imported key also opens, and stores, whatever else waits for it.
    if (privateKey->publicKey() == data->publicKey) {
        if (auto key = matrix::KeyBackup::decryptSession(*privateKey, event.roomId, sessionId, keyData))
            if (auto exported = matrix::EncryptionAccess::fromBackup(*key))
                m_client.importRoomKeys({*exported}, matrix::e2ee::RoomKeySource::Backup);
    }
    co_return co_await m_client.decryptEvent(std::move(event));
}

QCoro::Task<> MessageDecryptRepository::decryptByAnother(matrix::MatrixEvent event)
{
    const QJsonObject &content = event.content;
    if (event.type != kEncrypted || content.value(QLatin1String("msgtype")).toString() != QLatin1String("m.bad.encrypted") ||
        content.value(QLatin1String("can_request_session")).toBool() != true) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByAnother] Invalid event for decrypt";
        co_return;
    }
    const QJsonValue sessionValue = content.value(QLatin1String("session_id"));
    const QJsonValue senderValue = content.value(QLatin1String("sender_key"));
    if (!sessionValue.isString()) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByAnother] SessionId is null";
        co_return;
    }
    if (!m_client.hasEncryption()) {
        qCDebug(lcMessageDecrypt) << "[MessageDecryptRepository::decryptByAnother] Encryption not enabled!";
        co_return;
    }
    const QString roomId = event.roomId;
    const QString sessionId = sessionValue.toString();
    const QString senderKey = senderValue.isString() ? senderValue.toString() : QString();
    co_await m_client.requestRoomKey(roomId, sessionId, senderKey);
}

} // namespace quelt
