#pragma once

#include "MessageInputFormatManager.h"

#include <CustomWidgetModel.h>

#include <QCoroTask>
#include <QPointer>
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
    Q_PROPERTY(QString notKeptText READ notKeptText NOTIFY notKeptTextChanged FINAL)

public:
    // Hands a message to the outgoing queue and returns at once.
    using Send = std::function<void(const QString &roomId, const QString &body, const QString &html)>;
    // Hands it over once the queue's outbox holds it; false when the disk
    // has no room to keep it (nothing was queued or shown).
    using Queue = std::function<QCoro::Task<bool>(QString roomId, QString body, QString html)>;

    static inline const QString factoryName = QStringLiteral("test_custom_html_message");
    // Adds the factory under factoryName; it sends through the outgoing
    // message queue registered in the services.
    static void registerFactory(ViewModelFactories &factories);

    explicit MessageInputCustomHmlViewModel(Send send, QObject *parent = nullptr);
    // Through `queue`: a message the disk has no room for is not sent, and
    // notKeptText says why.
    MessageInputCustomHmlViewModel(Send send, Queue queue, QObject *parent = nullptr);

    Q_INVOKABLE void submit(const QString &roomId, const QString &html);

    // Why the last submit was not sent; empty otherwise.
    const QString &notKeptText() const { return m_notKeptText; }

signals:
    void notKeptTextChanged();

private:
    static QCoro::Task<> handOver(QPointer<MessageInputCustomHmlViewModel> self, Queue queue, QString roomId,
                                  QString body, QString html);
    void setNotKeptText(const QString &text);

    Send m_send;
    Queue m_queue;
    QString m_notKeptText;
    MessageInputFormatManager m_format;
};

} // namespace quelt::chat
