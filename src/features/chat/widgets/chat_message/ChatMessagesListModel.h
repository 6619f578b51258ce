#pragma once

#include "ChatUiModel.h"
#include "MediaEndpoints.h"
#include "RoomReceipts.h"

#include <QAbstractListModel>
#include <QQmlEngine>

#include <functional>

namespace quelt {

namespace matrix {
class Room;
}

// The message list's items as one list for a view laid out bottom to top:
// row 0 is the newest item below the centre, the bottom part follows up to
// the centre (reversed), then the top part from the centre into history.
// So for every row the item above is the next row and the item below the
// previous one. Published items replace the rows with the smallest change
// that keeps unchanged items (by item id) alive in the view.
class ChatMessagesListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int centreRow READ centreRow NOTIFY itemsChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "message", "pending", "system", "groupCall", "userCall", "title"
        ItemIdRole,
        EventIdRole,
        SenderIdRole,
        IsOtherRole,
        BodyRole, // plain text; shown as is
        TimeRole,
        IsEditedRole,
        StatusRole, // 0 being sent, 1 sent, 2 failed
        SameSenderAboveRole,
        SameSenderBelowRole,
        InTopPartRole,
        // Own messages: another member's read receipt covers the message.
        HasBeenReadRole,
        // The sender's display name as a room member, else the user id.
        SenderNameRole,
        // The sender's avatar as a 144 by 144 thumbnail address on the
        // homeserver; empty without an avatar or before the server's media
        // paths are known.
        AvatarUrlRole,
        // The message is pinned in the room (as itself or as the message an
        // edit replaced).
        IsPinnedRole,
        // The shown event's content (its newest edit's for an edited
        // message), for the content bubbles.
        ContentRole,
    };

    explicit ChatMessagesListModel(QObject *parent = nullptr);

    void setItems(const MessageUiModels &models);
    // Where the room the bodies, sender names and avatars are read from is
    // found, asked at each read (the client may drop and remake its rooms);
    // it may answer none.
    using RoomLookup = std::function<const matrix::Room *()>;
    void setRoomLookup(RoomLookup lookup);
    // A room that outlives the model.
    void setRoom(const matrix::Room *room);
    // The room's members changed: names and avatars are shown again.
    void membersChanged();
    // The room's pinned events, as its state lists them.
    void setPinnedEventIds(QStringList ids);

    // Which media paths the homeserver serves (authenticated or older).
    void setMediaEndpoints(std::optional<matrix::MediaEndpoints> media);

    // The room's newest read receipts; the delivery marks follow them.
    void setReceipts(RoomReceipts receipts);
    // The thread roots of the user's own thread replies in the list, whose
    // receipts the marks need.
    QStringList ownThreadRoots() const;

    // The first row of the top part: rows below it are the bottom part.
    int centreRow() const { return m_bottomCount; }
    QString userId() const { return m_userId; }
    void setUserId(const QString &userId);
    const ChatUiModel &item(int row) const { return m_items.at(row); }
    // -1 when no row holds the item.
    int rowOfItem(const QString &itemId) const { return int(m_ids.indexOf(itemId)); }

    // A member of the room as the list shows it: the computed display name
    // (the user id when the room is unknown), and the avatar as a square
    // thumbnail address of that size (empty without one).
    QString memberName(const QString &userId) const;
    QString memberAvatarUrl(const QString &userId, int size) const;

    // The message menu of a row: a list of {entry, text, destructive,
    // iconFamily, codePoint}, empty when a right click opens nothing.
    // `options` holds what the conversation allows: canReply, canTogglePin, canReact, canDonate,
    // canThread, canRedact, isPinned, experimentalFeatures, inOverlay, and
    // what the item loaded itself: hasLoadedReactions, hasLoadedThreadEvents.
    Q_INVOKABLE QVariantList menuEntries(int row, const QVariantMap &options) const;
    Q_INVOKABLE bool menuOffersReactions(int row, const QVariantMap &options) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // Around every publication, so the view can keep its centre in place.
    void itemsAboutToChange();
    void itemsChanged();
    void userIdChanged();

private:
    QList<ChatUiModel> m_items;
    QStringList m_ids;
    int m_bottomCount = 0;
    QString m_userId;
    const matrix::Room *room() const { return m_roomLookup ? m_roomLookup() : nullptr; }
    RoomLookup m_roomLookup;
    QStringList m_pinned;
    RoomReceipts m_receipts;
    std::optional<matrix::MediaEndpoints> m_media;
};

} // namespace quelt
