#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

namespace quelt::matrix {
class MatrixClient;
class PkDecryption;
} // namespace quelt::matrix

namespace quelt {

// Explicit ways to make an undecryptable message readable: from the
// account's server-side key backup, or by asking other devices for the
// session key.
class MessageDecryptRepository {
public:
    explicit MessageDecryptRepository(matrix::MatrixClient &client);

    // The event decrypted with its session key from the key backup (it can
    // still be encrypted when that key does not decrypt it); nothing when
    // the event is not encrypted, encryption is off, the backup lacks the
    // session or its private key is not at hand. A failure to read the
    // backup version, or a non-text "session_id", is passed on.
    QCoro::Task<std::optional<matrix::MatrixEvent>> decryptByBackup(matrix::MatrixEvent event);
    // Sends a key request for the event's session; returns once it is sent
    // or refused. Failures of the send are passed on.
    QCoro::Task<> decryptByAnother(matrix::MatrixEvent event);

    struct BackupData {
        QJsonObject roomKeys; // {"rooms": {room: {"sessions": {session: key data}}}}
        QString publicKey;
    };
    QCoro::Task<std::optional<BackupData>> backupData(const matrix::MatrixEvent &event);
    std::unique_ptr<matrix::PkDecryption> getPrivateKey() const;
    static QJsonObject getRoomKeys(const QJsonObject &keyData, const matrix::MatrixEvent &event);

private:
    matrix::MatrixClient &m_client;
};

} // namespace quelt
