#pragma once

#include "MatrixEvent.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// What a message item needs from outside the list for its menu's actions.
// Each is narrow so that tests fake it and the conversation wires the real
// one (the Matrix client, the key backup, the system's save dialog).

// The attachment of a message, downloaded (and decrypted when it was sent
// encrypted) through the Matrix client straight into the file `path`, never
// held whole in memory: the file appears only once it is complete and, when
// encrypted, matches its hash; on any failure nothing is left and it throws.
// Returns the bytes written.
class IMessageAttachments {
public:
    virtual ~IMessageAttachments() = default;
    virtual QCoro::Task<qint64> saveTo(matrix::MatrixEvent event, QString path) = 0;
};

// The save-file dialog: the path the user chose, nothing when cancelled.
class ISaveFileDialog {
public:
    virtual ~ISaveFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) = 0;
};

// Manual decryption of a message that is still encrypted.
class IMessageDecryptor {
public:
    virtual ~IMessageDecryptor() = default;
    // The event decrypted with a key from the online key backup (it may
    // still be encrypted), or nothing.
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> decryptByBackup(matrix::MatrixEvent event) = 0;
    // Asks the user's other devices for the key; the result arrives later
    // through the timeline.
    virtual QCoro::Task<> decryptByAnother(matrix::MatrixEvent event) = 0;
};

// Own messages that failed to send, by their transaction id.
class IFailedSends {
public:
    virtual ~IFailedSends() = default;
    virtual QCoro::Task<> resend(QString transactionId) = 0;
    virtual void remove(const QString &transactionId) = 0;
};

} // namespace quelt
