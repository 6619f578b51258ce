#include "ClientMessageServices.h"

#include "ChatMessagesListWidgetModel.h"
#include "ChatSendingManager.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "MessageDecryptRepository.h"
#include "Timeline.h"

#include <QCoroSignal>

namespace quelt {

QCoro::Task<qint64> ClientMessageAttachments::saveTo(matrix::MatrixEvent event, QString path)
{
    QPointer<matrix::MatrixClient> client = m_client;
    if (!client)
        throw std::runtime_error("the account is signed out");
    co_return co_await client->downloadEventMediaToFile(event.content, false, std::move(path));
}

QCoro::Task<std::optional<matrix::MatrixEvent>> RepositoryMessageDecryptor::decryptByBackup(matrix::MatrixEvent event)
{
    auto repository = m_repository;
    co_return co_await repository->decryptByBackup(std::move(event));
}

QCoro::Task<> RepositoryMessageDecryptor::decryptByAnother(matrix::MatrixEvent event)
{
    auto repository = m_repository;
    co_await repository->decryptByAnother(std::move(event));
}

ListFailedSends::ListFailedSends(ChatMessagesListWidgetModel &list, ChatSendingManager *sending, QString roomId)
    : m_list(&list), m_sending(sending), m_roomId(std::move(roomId))
{
}

QCoro::Task<> ListFailedSends::resend(QString transactionId)
{
    // The outgoing queue owns the message: it goes out again from there,
    // under its own transaction id, with the queue's retries.
    if (m_sending && m_sending->retry(m_roomId, transactionId))
        co_return;
    QPointer<matrix::Timeline> timeline = m_list ? m_list->timeline() : nullptr;
    if (!timeline)
        co_return;
    try {
        co_await timeline->resend(transactionId);
    } catch (const std::exception &) {
        // The echo is marked failed again; its item shows it.
    }
}

void ListFailedSends::remove(const QString &transactionId)
{
    if (m_list && m_list->timeline())
        m_list->timeline()->cancelSend(transactionId);
    if (m_sending)
        m_sending->dropFailed(m_roomId, transactionId);
}

} // namespace quelt
