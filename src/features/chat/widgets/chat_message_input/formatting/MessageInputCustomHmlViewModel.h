#pragma once

#include "MessageInputFormatManager.h"

#include <CustomWidgetModel.h>

#include <QString>

#include <functional>

namespace quelt {
class ViewModelFactories;
}

namespace quelt::chat {

// The raw-HTML test screen: sends a hand-written formatted body to a room.
// The plain body is what the composer would read from that HTML; the
// formatted body goes out exactly as typed. Nothing is checked: an empty
// room id or body is handed to sending as it is.
class MessageInputCustomHmlViewModel : public CustomWidgetModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")

public:
    // Hands a message to the outgoing queue and returns at once.
    using Send = std::function<void(const QString &roomId, const QString &body, const QString &html)>;

    static inline const QString factoryName = QStringLiteral("test_custom_html_message");
    // Adds the factory under factoryName; it sends through the outgoing
    // message queue registered in the services.
    static void registerFactory(ViewModelFactories &factories);

    explicit MessageInputCustomHmlViewModel(Send send, QObject *parent = nullptr);

    Q_INVOKABLE void submit(const QString &roomId, const QString &html);

private:
    Send m_send;
    MessageInputFormatManager m_format;
};

} // namespace quelt::chat
