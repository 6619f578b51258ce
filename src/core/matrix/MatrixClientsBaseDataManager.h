#pragma once

#include "CategoryLogger.h"
#include "IEventDecryptor.h"
#include "MatrixClient.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {


// What one account needs to handle a notification without a running sync:
// a decryptor for single events and the account data that tells direct
// chats. Immutable but for the direct-chat cache.
class MatrixClientBaseData {
public:
    MatrixClientBaseData(std::shared_ptr<IEventDecryptor> encryption, QHash<QString, QJsonObject> accountData,
                         matrix::MatrixClient *client);

    const std::shared_ptr<IEventDecryptor> &encryption() const { return m_encryption; }
    const QHash<QString, QJsonObject> &accountData() const { return m_accountData; }
    matrix::MatrixClient *client() const { return m_client; }

    // "m.direct": user id to room ids; empty when the account has none.
    QHash<QString, QStringList> directChats() const;
    // The direct-chat partner of a room of this account, or nullopt.
    std::optional<QString> getDirectChatMatrixID(const matrix::Room &room);

private:
    std::shared_ptr<IEventDecryptor> m_encryption;
    QHash<QString, QJsonObject> m_accountData;
    QPointer<matrix::MatrixClient> m_client;
    QHash<QString, std::optional<QString>> m_directChatsCache;
};

// Per-account base data for every client that has been started for
// notification handling. Answers "unknown" (no decryptor, not direct) for
// accounts it holds nothing for; no operation fails.
class MatrixClientsBaseDataManager {
public:
    // Makes the decryptor of an account from its client; null when the
    // account has no end-to-end encryption state. May throw.
    using EncryptionFactory = std::function<std::shared_ptr<IEventDecryptor>(matrix::MatrixClient &)>;

    static MatrixClientsBaseDataManager &instance();

    explicit MatrixClientsBaseDataManager(EncryptionFactory encryptionFactory = {});

    // Adds the client's entry unless there is one: its decryptor and the
    // account data from the client's database. Never fails.
    QCoro::Task<> addClientData(matrix::MatrixClient *client);
    void removeClientData(const QString &clientName);
    bool contains(const QString &clientName) const { return m_clientsData.contains(clientName); }
    MatrixClientBaseData *clientData(const QString &clientName) const;

    std::shared_ptr<IEventDecryptor> getEncryption(const QString &clientName) const;
    bool isDirectChat(const QString &clientName, const matrix::Room &room);
    // The decrypted event, or `event` unchanged when it cannot be decrypted.
    matrix::MatrixEvent tryDecrypt(const QString &clientName, const matrix::MatrixEvent &event) const;

private:
    EncryptionFactory m_encryptionFactory;
    QHash<QString, std::shared_ptr<MatrixClientBaseData>> m_clientsData;
    CategoryLogger m_logger;
};

} // namespace quelt
