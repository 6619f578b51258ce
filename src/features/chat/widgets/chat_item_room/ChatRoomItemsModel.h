#pragma once

#include "ChatRoomRowServices.h"

#include <QCoroTask>
#include <QHash>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

// The rows of the chats column: the chat list's rows as they are shown, with
// drafts in place of the last message, the mention mark and the open room.
// Follows the chat list's own inserts, moves and changes (delegates stay),
// and refreshes every row when a draft or the selection changes.
//
// Opening a row is guarded: while one open runs, and for the room already
// open, a tap does nothing. Deleting starts leaving the room; its row goes
// once a sync lists the room as left.
//
// Made in QML, it takes its services from the nearest Resolver when it is
// complete; tests hand them to the constructor.
class ChatRoomItemsModel : public QIdentityProxyModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY selectedRoomIdChanged)
public:
    enum Role {
        RoomIdRole = Qt::UserRole + 100,
        NameRole,
        AvatarUrlRole,
        AuthorRole,
        MessageRole,
        StatusRole,
        TimeRole,
        UnreadTextRole,
        IsMutedRole,
        HasMentionRole,
        SelectedRole,
        IsDirectRole,
        HasActionsRole,
        AvatarColorKeyRole,
    };
    Q_ENUM(Role)
    // The delivery mark, as QML reads it.
    enum Status { StatusNone, StatusError, StatusRead, StatusSent, StatusSending };
    Q_ENUM(Status)

    using Services = ChatRoomRowServices;

    explicit ChatRoomItemsModel(QObject *parent = nullptr);
    ChatRoomItemsModel(Services services, QObject *parent = nullptr);
    ~ChatRoomItemsModel() override;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The shown form of a row (built on demand, kept until something it
    // depends on changes).
    const ChatRoomItemView &view(int row) const;
    bool isBusy() const { return m_busy; }
    QString selectedRoomId() const;

    // Opens the row's room through the chat navigation.
    Q_INVOKABLE void open(const QString &roomId);
    Q_INVOKABLE void toggleMute(const QString &roomId);
    // Starts leaving the room (not waited for); true when it is the open one.
    Q_INVOKABLE bool leave(const QString &roomId);
    // The room the chats navigator shows (from the home layout).
    Q_INVOKABLE void select(const QString &roomId);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void busyChanged();
    void selectedRoomIdChanged();

private:
    void attach(Services services);
    void refreshAll();
    void forget(int first, int last);
    QCoro::Task<> runOpen(ChatListRow row);

    Services m_services;
    // Keeps what was found through the Resolver alive with this model.
    std::vector<std::shared_ptr<void>> m_held;
    ChatRoomItemTexts m_texts;
    mutable QHash<QString, ChatRoomItemView> m_views;
    bool m_busy = false;
    int m_savedMessagesCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
