#pragma once

#include "IMessageListRoom.h"
#include "MessageItemsBuilder.h"

#include <QPointer>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class MessageDecryptRepository;

// The list's room actions through the account's client.
class ClientMessageListRoom final : public IMessageListRoom {
public:
    explicit ClientMessageListRoom(matrix::MatrixClient &client);

    QCoro::Task<QString> sendReaction(QString roomId, QString eventId, QString key) override;
    QCoro::Task<QString> redact(QString roomId, QString eventId, QString reason) override;
    QCoro::Task<QStringList> pinnedEvents(QString roomId) override;
    QCoro::Task<> setPinnedEvents(QString roomId, QStringList eventIds) override;
    QCoro::Task<std::optional<QString>> firstEventId(QString roomId, std::optional<QString> threadRootId) override;
    bool canRedact(const QString &roomId, const QString &sender) const override;

private:
    QPointer<matrix::MatrixClient> m_client;
};

// Key requests through the account's decrypt repository; not waited for.
class RepositoryDecryptRequests final : public IMessageDecryptRequests {
public:
    explicit RepositoryDecryptRequests(std::shared_ptr<MessageDecryptRepository> repository);
    void decryptByAnother(const matrix::MatrixEvent &event) override;

private:
    std::shared_ptr<MessageDecryptRepository> m_repository;
};

} // namespace quelt
