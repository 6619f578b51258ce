#include "MessageInputCustomHmlViewModel.h"

#include <ChatSendingManager.h>
#include <S.h>
#include <ViewModelFactories.h>

#include <QLoggingCategory>

namespace quelt::chat {

namespace {
Q_LOGGING_CATEGORY(lcCustomHtml, "quelt.composer.html")
}

namespace {

QCoro::Task<bool> queueInto(std::weak_ptr<ChatSendingManager> sending, QString roomId, QString body, QString html)
{
    const auto manager = sending.lock();
    if (!manager) {
        qCWarning(lcCustomHtml) << "no outgoing message queue: nothing sent";
        co_return true;
    }
    ChatSendingManager::SendOptions options;
    options.textHtml = std::move(html);
    const ChatSendingManager::Queued queued =
        co_await manager->queueMessage(std::move(roomId), std::move(body), std::move(options));
    co_return queued != ChatSendingManager::Queued::noSpace;
}

} // namespace

void MessageInputCustomHmlViewModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        std::weak_ptr<ChatSendingManager> sending = resolver.resolveOrNull<ChatSendingManager>();
        // The message shows as pending only once the outbox holds it.
        return std::make_unique<MessageInputCustomHmlViewModel>(
            Send(), [sending](QString roomId, QString body, QString html) {
                return queueInto(sending, std::move(roomId), std::move(body), std::move(html));
            });
    });
}

MessageInputCustomHmlViewModel::MessageInputCustomHmlViewModel(Send send, QObject *parent)
    : MessageInputCustomHmlViewModel(std::move(send), Queue(), parent)
{
}

MessageInputCustomHmlViewModel::MessageInputCustomHmlViewModel(Send send, Queue queue, QObject *parent)
    : CustomWidgetModel(parent)
    , m_send(std::move(send))
    , m_queue(std::move(queue))
{
}

void MessageInputCustomHmlViewModel::submit(const QString &roomId, const QString &html)
{
    const QString body = m_format.setHtml(html);
    setNotKeptText(QString());
    if (m_queue)
        handOver(this, m_queue, roomId, body, html);
    else if (m_send)
        m_send(roomId, body, html);
}

QCoro::Task<> MessageInputCustomHmlViewModel::handOver(QPointer<MessageInputCustomHmlViewModel> self, Queue queue,
                                                       QString roomId, QString body, QString html)
{
    const bool kept = co_await queue(std::move(roomId), std::move(body), std::move(html));
    if (!kept && self) {
        qCWarning(lcCustomHtml) << "the disk has no room to keep the message; nothing sent";
        self->setNotKeptText(S().message_keep_no_space());
    }
}

void MessageInputCustomHmlViewModel::setNotKeptText(const QString &text)
{
    if (text == m_notKeptText)
        return;
    m_notKeptText = text;
    emit notKeptTextChanged();
}

} // namespace quelt::chat
