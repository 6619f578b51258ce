#pragma once

#include "ChatMessageServices.h"
#include "ChatMessagesListWidgetModel.h"
#include "ChatSendingManager.h"
#include "MatrixClient.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace quelt {

class MessageDecryptRepository;

// Attachments through the Matrix client: authenticated media where the
// server has it, else the older media paths; streamed to disk and decrypted
// piece by piece, within the client's download limit.
class ClientMessageAttachments final : public IMessageAttachments {
public:
    explicit ClientMessageAttachments(matrix::MatrixClient &client) : m_client(&client) {}
    QCoro::Task<qint64> saveTo(matrix::MatrixEvent event, QString path) override;

private:
    QPointer<matrix::MatrixClient> m_client;
};

// Manual decryption through the account's decrypt repository.
class RepositoryMessageDecryptor final : public IMessageDecryptor {
public:
    explicit RepositoryMessageDecryptor(std::shared_ptr<MessageDecryptRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> decryptByBackup(matrix::MatrixEvent event) override;
    QCoro::Task<> decryptByAnother(matrix::MatrixEvent event) override;

private:
    std::shared_ptr<MessageDecryptRepository> m_repository;
};

// Failed sends of the list's room: queued again by the outgoing queue (or,
// for a send it does not hold, resent through the timeline) under their own
// transaction id; removed from the timeline and the outgoing queue.
class ListFailedSends final : public IFailedSends {
public:
    ListFailedSends(ChatMessagesListWidgetModel &list, ChatSendingManager *sending, QString roomId);
    QCoro::Task<> resend(QString transactionId) override;
    void remove(const QString &transactionId) override;

private:
    QPointer<ChatMessagesListWidgetModel> m_list;
    QPointer<ChatSendingManager> m_sending;
    QString m_roomId;
};

} // namespace quelt
