#include "MatrixClientsBaseDataManager.h"

#include "Logger.h"
#include "MatrixStore.h"
#include "Room.h"
#include "e2ee/Encryption.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QtConcurrent>

namespace quelt {

Q_LOGGING_CATEGORY(lcBaseData, "quelt.accounts.basedata")

using matrix::MatrixClient;
using matrix::MatrixEvent;
using matrix::Room;

namespace {

// Decrypts with the client's own end-to-end encryption, for as long as the
// client and its encryption exist.
class ClientEventDecryptor final : public IEventDecryptor {
public:
    explicit ClientEventDecryptor(MatrixClient *client) : m_client(client) {}

    MatrixEvent decryptRoomEvent(const MatrixEvent &event) override
    {
        if (!m_client || !m_client->encryption())
            throw std::runtime_error("the account has no end-to-end encryption");
        MatrixEvent decrypted = m_client->encryption()->decryptEventNow(event);
        if (decrypted.type == QLatin1String("m.room.encrypted"))
            throw std::runtime_error(decrypted.content.value(QLatin1String("body")).toString().toStdString());
        return decrypted;
    }

private:
    QPointer<MatrixClient> m_client;
};

} // namespace

MatrixClientBaseData::MatrixClientBaseData(std::shared_ptr<IEventDecryptor> encryption,
                                           QHash<QString, QJsonObject> accountData, MatrixClient *client)
    : m_encryption(std::move(encryption)), m_accountData(std::move(accountData)), m_client(client)
{
}

QHash<QString, QStringList> MatrixClientBaseData::directChats() const
{
    QHash<QString, QStringList> out;
    const QJsonObject content = m_accountData.value(QStringLiteral("m.direct"));
    for (auto it = content.begin(); it != content.end(); ++it) {
        if (!it.value().isArray())
            continue;
        QStringList rooms;
        for (const auto &id : it.value().toArray())
            if (id.isString())
                rooms << id.toString();
        out.insert(it.key(), rooms);
    }
    return out;
}

std::optional<QString> MatrixClientBaseData::getDirectChatMatrixID(const Room &room)
{
    const auto direct = directChats();
    if (const auto cached = m_directChatsCache.value(room.id()); cached && direct.value(*cached).contains(room.id()))
        return cached;

    if (room.membership() == QLatin1String("invite")) {
        if (!m_client || m_client->userId().isEmpty())
            return std::nullopt;
        // The inviter marks a direct chat on our membership before "m.direct"
        // can list it.
        const MatrixEvent *own = room.stateEvent(QStringLiteral("m.room.member"), m_client->userId());
        if (own && own->content.value(QLatin1String("is_direct")).toBool(false)) {
            m_directChatsCache.insert(room.id(), own->sender);
            return own->sender;
        }
    }

    for (auto it = direct.begin(); it != direct.end(); ++it) {
        if (it.value().contains(room.id()) && matrix::isValidUserId(it.key())) {
            m_directChatsCache.insert(room.id(), it.key());
            return it.key();
        }
    }
    // Not final: the next call looks again.
    m_directChatsCache.insert(room.id(), std::nullopt);
    return std::nullopt;
}

MatrixClientsBaseDataManager &MatrixClientsBaseDataManager::instance()
{
    static MatrixClientsBaseDataManager manager;
    return manager;
}

MatrixClientsBaseDataManager::MatrixClientsBaseDataManager(EncryptionFactory encryptionFactory)
    : m_encryptionFactory(std::move(encryptionFactory)), m_logger(lcBaseData)
{
}

QCoro::Task<> MatrixClientsBaseDataManager::addClientData(MatrixClient *client)
{
    if (!client || m_clientsData.contains(client->clientName()))
        co_return;
    const QString name = client->clientName();
    QPointer<MatrixClient> guard(client);
    try {
        m_logger.info(QStringLiteral("Init client base data: ") + name);
        std::shared_ptr<IEventDecryptor> encryption;
        if (!m_encryptionFactory && client->encryption()) {
            encryption = std::make_shared<ClientEventDecryptor>(client);
        } else if (m_encryptionFactory) {
            try {
                encryption = m_encryptionFactory(*client);
            } catch (const std::exception &e) {
                qCDebug(lcBaseData) << "Init client base data encryption error:" << e.what();
                m_logger.warning(QStringLiteral("Init client base data encryption error"), QString::fromUtf8(e.what()));
            }
        }
        m_logger.info(QStringLiteral("Init client base data: ") + name + QStringLiteral(" success"));

        QHash<QString, QJsonObject> accountData;
        if (auto store = client->store()) {
            // Off the UI thread: the client is not syncing while its data is
            // gathered for notifications.
            auto load = [store]() -> std::optional<QHash<QString, QJsonObject>> {
                try {
                    return store->load().accountData;
                } catch (const std::exception &) {
                    return std::nullopt;
                }
            };
            auto loading = QtConcurrent::run(load);
            const auto loaded = co_await loading;
            if (loaded) {
                accountData = *loaded;
            } else {
                qCDebug(lcBaseData) << "Base Init client account data error";
                m_logger.warning(QStringLiteral("Base Init client account data error"));
            }
        }
        if (!guard || m_clientsData.contains(name))
            co_return;
        m_clientsData.insert(name, std::make_shared<MatrixClientBaseData>(std::move(encryption), std::move(accountData), client));
    } catch (const std::exception &e) {
        qCDebug(lcBaseData) << "Init client base data error:" << e.what();
        m_logger.warning(QStringLiteral("Init client base data: ") + name + QStringLiteral(" error"), QString::fromUtf8(e.what()));
    }
}

void MatrixClientsBaseDataManager::removeClientData(const QString &clientName) { m_clientsData.remove(clientName); }

MatrixClientBaseData *MatrixClientsBaseDataManager::clientData(const QString &clientName) const
{
    return m_clientsData.value(clientName).get();
}

std::shared_ptr<IEventDecryptor> MatrixClientsBaseDataManager::getEncryption(const QString &clientName) const
{
    const auto data = m_clientsData.value(clientName);
    return data ? data->encryption() : nullptr;
}

bool MatrixClientsBaseDataManager::isDirectChat(const QString &clientName, const Room &room)
{
    const auto data = m_clientsData.value(clientName);
    return data && data->getDirectChatMatrixID(room).has_value();
}

MatrixEvent MatrixClientsBaseDataManager::tryDecrypt(const QString &clientName, const MatrixEvent &event) const
{
    const auto encryption = getEncryption(clientName);
    if (!encryption) {
        qCDebug(lcBaseData) << "Encryption for client:" << clientName << "not exists";
        return event;
    }
    try {
        // The decrypted body is a secret and is never printed.
        MatrixEvent decrypted = encryption->decryptRoomEvent(event);
        qCDebug(lcBaseData) << "Event decrypted:" << decrypted.eventId;
        return decrypted;
    } catch (const std::exception &e) {
        qCDebug(lcBaseData) << "Decrypt event error:" << e.what();
        return event;
    }
}

} // namespace quelt
