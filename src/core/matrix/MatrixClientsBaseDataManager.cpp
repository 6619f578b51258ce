#include "MatrixClientsBaseDataManager.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcBaseData, "quelt.accounts.basedata")

using matrix::MatrixClient;
using matrix::MatrixEvent;

MatrixClientsBaseDataManager &MatrixClientsBaseDataManager::instance()
{
    static MatrixClientsBaseDataManager manager;
    return manager;
}

void MatrixClientsBaseDataManager::addClientData(MatrixClient *client)
{
    if (!client || m_clients.contains(client->clientName()))
        return;
    qCInfo(lcBaseData) << "Init client base data:" << client->clientName();
    m_clients.insert(client->clientName(), client);
}

void MatrixClientsBaseDataManager::removeClientData(const QString &clientName) { m_clients.remove(clientName); }

QHash<QString, QStringList> MatrixClientsBaseDataManager::directChats(const QString &clientName) const
{
    const MatrixClient *account = client(clientName);
    return account ? account->directChats() : QHash<QString, QStringList>{};
}

std::optional<QString> MatrixClientsBaseDataManager::getDirectChatMatrixID(const QString &clientName,
                                                                           const QString &roomId) const
{
    const MatrixClient *account = client(clientName);
    if (!account)
        return std::nullopt;
    const QString partner = account->directChatPartner(roomId);
    return partner.isEmpty() ? std::nullopt : std::optional<QString>(partner);
}

bool MatrixClientsBaseDataManager::isDirectChat(const QString &clientName, const QString &roomId) const
{
    return getDirectChatMatrixID(clientName, roomId).has_value();
}

QCoro::Task<MatrixEvent> MatrixClientsBaseDataManager::tryDecrypt(QString clientName, MatrixEvent event) const
{
    QPointer<MatrixClient> account = client(clientName);
    if (!account) {
        qCDebug(lcBaseData) << "Encryption for client:" << clientName << "not exists";
        co_return event;
    }
    try {
        MatrixEvent decrypted = co_await account->decryptEvent(event);
        // The decrypted body is a secret and is never printed.
        qCDebug(lcBaseData) << "Event decrypted:" << decrypted.eventId;
        co_return decrypted;
    } catch (const std::exception &e) {
        qCDebug(lcBaseData) << "Decrypt event error:" << e.what();
        co_return event;
    }
}

} // namespace quelt
