#include "MessageInputCustomHmlViewModel.h"

#include <ChatSendingManager.h>
#include <ViewModelFactories.h>

#include <QLoggingCategory>

namespace quelt::chat {

namespace {
Q_LOGGING_CATEGORY(lcCustomHtml, "quelt.composer.html")
}

void MessageInputCustomHmlViewModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        std::weak_ptr<ChatSendingManager> sending = resolver.resolveOrNull<ChatSendingManager>();
        return std::make_unique<MessageInputCustomHmlViewModel>(
            [sending](const QString &roomId, const QString &body, const QString &html) {
                const auto manager = sending.lock();
                if (!manager) {
                    qCWarning(lcCustomHtml) << "no outgoing message queue: nothing sent";
                    return;
                }
                ChatSendingManager::SendOptions options;
                options.textHtml = html;
                manager->sendMessage(roomId, body, std::move(options));
            });
    });
}

MessageInputCustomHmlViewModel::MessageInputCustomHmlViewModel(Send send, QObject *parent)
    : CustomWidgetModel(parent)
    , m_send(std::move(send))
{
}

void MessageInputCustomHmlViewModel::submit(const QString &roomId, const QString &html)
{
    const QString body = m_format.setHtml(html);
    if (m_send)
        m_send(roomId, body, html);
}

} // namespace quelt::chat
