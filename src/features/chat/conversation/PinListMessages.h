#pragma once

#include "ChatMessagesListBinding.h"
#include "PinnedMessagesModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class IRoomEventSource;
} // namespace quelt

namespace quelt::chat {

// The pin list's readable messages as the conversation's message list draws
// them: the most recently pinned lowest, the day's date above the last
// message of a day, each with its reactions. Messages unpinned on the list
// (`hidden`) leave it at once.
class PinListMessages : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::PinnedMessagesModel *pins READ pins WRITE setPins NOTIFY pinsChanged)
    Q_PROPERTY(QStringList hidden READ hidden WRITE setHidden NOTIFY hiddenChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(quelt::ChatMessagesListBinding *messages READ messages CONSTANT)

public:
    explicit PinListMessages(QObject *parent = nullptr);
    ~PinListMessages() override;

    PinnedMessagesModel *pins() const { return m_pins; }
    void setPins(PinnedMessagesModel *pins);
    const QStringList &hidden() const { return m_hidden; }
    void setHidden(const QStringList &hidden);
    QString userId() const;
    void setUserId(const QString &userId);
    ChatMessagesListBinding *messages() const { return m_messages.get(); }

    void classBegin() override {}
    // The signed-in scope above is known once the object is in its place.
    void componentComplete() override;

signals:
    void pinsChanged();
    void hiddenChanged();
    void userIdChanged();

private:
    void publish();
    // The room's member names and the bubbles' reactions through the
    // account's client, once the signed-in scope above is found.
    void followClient();

    QPointer<PinnedMessagesModel> m_pins;
    QStringList m_hidden;
    bool m_following = false;
    bool m_complete = false;
    std::unique_ptr<IRoomEventSource> m_eventSource;
    std::unique_ptr<ChatMessagesListBinding> m_messages;
};

} // namespace quelt::chat
