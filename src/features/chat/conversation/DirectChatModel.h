#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class IBlockedUsersManager;
namespace matrix {
class MatrixClient;
struct PresenceInfo;
} // namespace matrix
} // namespace quelt

namespace quelt::chat {

// The partner's side of a one-to-one conversation: makes sure the user is in
// the room (an invitation is accepted first, and the room is handed on only
// once the join came back in a sync), and keeps the partner's name, avatar,
// presence line, typing flag and blocked state current.
//
// Presence is re-read only when the partner's own presence changes; other
// users' changes cost nothing. The conversation itself (list, composer,
// pinned strip) is the `ConversationModel` the screen opens once `ready`.
class DirectChatModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString partnerId READ partnerId NOTIFY startedChanged)
    Q_PROPERTY(QString roomId READ roomId NOTIFY startedChanged)
    // The room is found and joined: the conversation may open it.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The name line: the display name, else the whole user id.
    Q_PROPERTY(QString partnerName READ partnerName NOTIFY profileChanged)
    // Alerts and initials: the display name, else the id's local part.
    Q_PROPERTY(QString partnerTitle READ partnerTitle NOTIFY profileChanged)
    // A 128 by 128 thumbnail address (authorised), or empty.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)
    // "online", "currentlyActive", "offline", or empty while not known.
    Q_PROPERTY(QString presence READ presence NOTIFY statusChanged)
    Q_PROPERTY(bool partnerTyping READ partnerTyping NOTIFY statusChanged)
    Q_PROPERTY(bool blocked READ blocked NOTIFY blockedChanged)
    // The room's notifications are off (push rules arrive as account data,
    // in syncs that need not name the room).
    Q_PROPERTY(bool muted READ muted NOTIFY statusChanged)
    Q_PROPERTY(bool unblocking READ unblocking NOTIFY blockedChanged)

public:
    struct Services {
        QPointer<matrix::MatrixClient> client;
        std::shared_ptr<IBlockedUsersManager> blocked;
        // The object that announces changes of the blocked list
        // (a `changed()` signal), when there is one.
        QPointer<QObject> blockedNotifier;
    };

    // How long the partner's profile may take before "User not found".
    static constexpr int kProfileTimeoutMs = 3000;

    explicit DirectChatModel(QObject *parent = nullptr);
    ~DirectChatModel() override;

    // From the signed-in scope above this object; false without one.
    Q_INVOKABLE bool start(const QString &userId, const QString &roomId);
    void start(Services services, const QString &userId, const QString &roomId);
    Q_INVOKABLE void close();

    const QString &partnerId() const { return m_userId; }
    const QString &roomId() const { return m_roomId; }
    bool ready() const { return m_ready; }
    QString partnerName() const;
    QString partnerTitle() const;
    const QString &avatarUrl() const { return m_avatarUrl; }
    const QString &presence() const { return m_presence; }
    bool partnerTyping() const { return m_partnerTyping; }
    bool blocked() const { return m_blocked; }
    bool muted() const { return m_muted; }
    bool unblocking() const { return m_unblocking; }

    // Takes the partner off the blocked list; `unblockFailed` when that fails.
    Q_INVOKABLE void unblock();
    // Reads the partner's profile from the server (3 s at most): then
    // `profileOpened`, or `profileMissing` when there is none.
    Q_INVOKABLE void openProfile();
    // Leaves the room; `left` once the leave came back in a sync.
    Q_INVOKABLE void leave();

    // The presence line's key for a presence record.
    static QString presenceKey(const matrix::PresenceInfo &presence);

signals:
    void startedChanged();
    void readyChanged();
    void profileChanged();
    void statusChanged();
    void blockedChanged();
    void unblockFailed();
    void profileOpened(const QString &userId);
    void profileMissing();
    void left();

private slots:
    void readBlockedSlot();

private:
    void readRoom();
    void readBlocked();
    void readMuted();
    void setStatus(const QString &status);
    static QCoro::Task<> joinRoom(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client, QString roomId);
    static QCoro::Task<> fetchProfile(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                      QString userId);
    static QCoro::Task<> fetchPresence(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                       QString userId);
    static QCoro::Task<> runUnblock(QPointer<DirectChatModel> self, std::shared_ptr<IBlockedUsersManager> blocked,
                                    QString userId);
    static QCoro::Task<> checkProfile(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                      QString userId);
    static QCoro::Task<> runLeave(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                  QString roomId);

    Services m_services;
    QString m_userId;
    QString m_roomId;
    bool m_ready = false;
    bool m_closed = false;
    QString m_displayName;
    QString m_avatarUrl;
    QString m_presence;
    bool m_partnerTyping = false;
    bool m_blocked = false;
    bool m_muted = false;
    bool m_unblocking = false;
    bool m_leaving = false;
    QMetaObject::Connection m_syncConnection;
    QMetaObject::Connection m_presenceConnection;
    QMetaObject::Connection m_blockedConnection;
};

} // namespace quelt::chat
