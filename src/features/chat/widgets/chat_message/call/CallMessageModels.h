#pragma once

#include "ChatMessagesListModel.h"
#include "GroupCallMessageRules.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

namespace quelt {

class GroupCallEventCache;
class IGroupCallManager;

// One group-call item of the message list: whether it is shown as the
// start bubble or as a joined or left line, and, for the start bubble, the
// call's state and the Join or Leave action. The kind is decided once when
// the item is made; only the background start check can turn a join line
// into the start bubble, and only while the item lives.
class GroupCallMessageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quelt::ChatMessagesListModel *listModel READ listModel WRITE setListModel NOTIFY inputsChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY inputsChanged)
    // "start", "join" or "leave".
    Q_PROPERTY(QString type READ type NOTIFY typeChanged)
    Q_PROPERTY(bool own READ own NOTIFY typeChanged)
    Q_PROPERTY(QString senderId READ senderId NOTIFY typeChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY typeChanged)
    Q_PROPERTY(QString callId READ callId NOTIFY typeChanged)
    // The call state, read again at every refresh (the list redrawing).
    Q_PROPERTY(bool ended READ ended NOTIFY callStateChanged)
    Q_PROPERTY(bool joined READ joined NOTIFY callStateChanged)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY callStateChanged)
    // The button shows while the call runs and a call service exists.
    Q_PROPERTY(bool showsButton READ showsButton NOTIFY callStateChanged)
public:
    explicit GroupCallMessageModel(QObject *parent = nullptr);
    ~GroupCallMessageModel() override;

    void classBegin() override {}
    void componentComplete() override;

    ChatMessagesListModel *listModel() const { return m_listModel; }
    void setListModel(ChatMessagesListModel *model);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString &itemId);
    // Tests give the manager directly; otherwise it is found in the
    // signed-in scope when the item is made.
    void setManager(std::shared_ptr<IGroupCallManager> manager);

    QString type() const;
    GroupCallMessageType messageType() const { return m_type; }
    bool own() const { return m_own; }
    QString senderId() const;
    QString senderName() const;
    QString callId() const { return m_callId; }
    bool ended() const { return m_ended; }
    bool joined() const { return m_joined; }
    bool canJoin() const { return m_canJoin; }
    bool showsButton() const { return m_hasService && !m_ended; }

    // Decides the kind now (the view calls it once both inputs are set).
    Q_INVOKABLE void setup();
    Q_INVOKABLE void refreshCallState();
    // Leave when joined, else join when allowed; nothing otherwise.
    Q_INVOKABLE void tap();

signals:
    void inputsChanged();
    void typeChanged();
    void callStateChanged();

private:
    static QCoro::Task<> runStartCheck(QPointer<GroupCallMessageModel> self, matrix::MatrixEvent event,
                                       QList<matrix::MatrixEvent> callEvents,
                                       std::shared_ptr<GroupCallEventCache> source);
    bool userMaySendMembership() const;

    QPointer<ChatMessagesListModel> m_listModel;
    QString m_itemId;
    std::shared_ptr<IGroupCallManager> m_manager;
    bool m_managerGiven = false;
    bool m_complete = false;
    bool m_setUp = false;
    std::shared_ptr<const matrix::MatrixEvent> m_event;
    GroupCallMessageType m_type = GroupCallMessageType::Join;
    bool m_own = false;
    QString m_callId;
    bool m_hasService = false;
    bool m_ended = true;
    bool m_joined = false;
    bool m_canJoin = false;
    QMetaObject::Connection m_itemsConnection;
};

// The facts a one-to-one call bubble shows, read from the list's item.
class UserCallRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {type: the event type, video: true for a video invite, rejected:
    // true for "m.call.reject"}; an empty map when the row is no call.
    Q_INVOKABLE QVariantMap facts(quelt::ChatMessagesListModel *listModel, const QString &itemId) const;
    // Red for a rejected call, green for every other call event.
    Q_INVOKABLE QColor iconColor(const QString &eventType) const;
    static bool isVideoInvite(const matrix::MatrixEvent &event);
};

} // namespace quelt
