#pragma once

#include "MatrixClient.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt {

// What notification handling reads of an account without a running sync:
// its direct chats and the readable form of single events. A read view over
// the clients the accounts manager owns: an entry names a client, and every
// answer comes from that client (its stored account data, its one
// decryption path); nothing is copied or decrypted here. Accounts without an
// entry answer "unknown" (not direct, event unchanged); no operation fails.
class MatrixClientsBaseDataManager {
public:
    static MatrixClientsBaseDataManager &instance();

    // Adds the client's entry unless there is one.
    void addClientData(matrix::MatrixClient *client);
    void removeClientData(const QString &clientName);
    bool contains(const QString &clientName) const { return m_clients.contains(clientName); }
    // The entry's client; null without an entry or once the client is gone.
    matrix::MatrixClient *client(const QString &clientName) const { return m_clients.value(clientName); }

    // "m.direct" of the account: user id to room ids; empty without an entry.
    QHash<QString, QStringList> directChats(const QString &clientName) const;
    // The direct-chat partner of one of the account's rooms, or nullopt.
    std::optional<QString> getDirectChatMatrixID(const QString &clientName, const QString &roomId) const;
    bool isDirectChat(const QString &clientName, const QString &roomId) const;
    // The event as the account's client decrypts it (decrypted, or marked
    // undecryptable with the reason); unchanged without an entry.
    QCoro::Task<matrix::MatrixEvent> tryDecrypt(QString clientName, matrix::MatrixEvent event) const;

private:
    QHash<QString, QPointer<matrix::MatrixClient>> m_clients;
};

} // namespace quelt
