#pragma once

#include "ChatUiModel.h"
#include "MediaEndpoints.h"
#include "RoomReceipts.h"

#include <QAbstractListModel>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace quelt {

namespace matrix {
class Room;
}
class IEventDecryption;
class IRoomEventSource;
class ISafeFileOpener;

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
        // A pending item's bubble facts (ChatMessageProcessing::facts);
        // an empty map for other items.
        PendingRole,
        // The sender's transaction id of an own message (the media cache
        // keys its files by it); empty otherwise.
        TransactionIdRole,
        // The content bubble of the item: "text", "image", "file", "nft",
        // "pending" (the user's message on its way), or empty for items
        // drawn without one (system lines, calls, date titles).
        BubbleKindRole,
        // The list gave replies in the thread started on this message (its
        // summary shows without waiting for the item's own loading).
        HasThreadRole,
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
    Q_INVOKABLE int rowOfItem(const QString &itemId) const { return int(m_ids.indexOf(itemId)); }

    // A member of the room as the list shows it: the computed display name
    // (the user id when the room is unknown), and the avatar as a square
    // thumbnail address of that size (empty without one).
    QString memberName(const QString &userId) const;
    QString memberAvatarUrl(const QString &userId, int size) const;

    // The message menu of a row: a list of {entry, text, destructive,
    // iconFamily, codePoint}, empty when a right click opens nothing.
    // `options` holds what the conversation allows: canReply, canTogglePin, canReact, canDonate,
    // canThread, canRedact (own messages), canRedactOthers, isPinned,
    // experimentalFeatures, inOverlay, and
    // what the item loaded itself: hasLoadedReactions, hasLoadedThreadEvents.
    Q_INVOKABLE QVariantList menuEntries(int row, const QVariantMap &options) const;
    Q_INVOKABLE bool menuOffersReactions(int row, const QVariantMap &options) const;

    // The thread summary of a row: {avatars: [{senderId, senderName,
    // avatarUrl}] with the newest reply's sender last, mention, stackWidth,
    // count ("100+" when the server holds more), text (the newest reply)}.
    // `relations` is the item's ChatMessageItemRelations when it has one;
    // else the replies the list gave are used.
    Q_INVOKABLE QVariantMap threadSummary(int row, QObject *relations) const;

    // Opens the file of a complete pending item through the safe opener;
    // the outcome comes back as fileOpenFinished. Items that are not
    // complete open nothing.
    Q_INVOKABLE void openPendingFile(const QString &itemId);
    // The picture of a pending image as a data address (its thumbnail, else
    // the file itself); empty for other items. Made once per item.
    Q_INVOKABLE QString pendingImageSource(const QString &itemId) const;
    void setSafeFileOpener(std::shared_ptr<ISafeFileOpener> opener);
    const std::shared_ptr<ISafeFileOpener> &safeFileOpener() const { return m_fileOpener; }

    // For the views inside items: the room (may be none), the user's
    // loaded messages as shown, avatars and the homeserver lookups.
    const matrix::Room *room() const { return m_roomLookup ? m_roomLookup() : nullptr; }
    // The display event of a loaded message (its newest edit's form) whose
    // first-sent event has this id.
    std::optional<matrix::MatrixEvent> loadedDisplayEvent(const QString &eventId) const;
    // A square thumbnail address of an unencrypted media address; empty for
    // anything else or before the server's media paths are known.
    QString mediaThumbnail(const QString &mxcUri, int size) const;
    // memberAvatarUrl for the views.
    Q_INVOKABLE QString avatarThumbnail(const QString &userId, int size) const;
    // The id of the room shown, known before the client holds the room.
    void setRoomId(const QString &roomId) { m_roomId = roomId; }
    QString roomId() const;
    void setEventSource(IRoomEventSource *source, IEventDecryption *decryption);
    IRoomEventSource *eventSource() const { return m_eventSource; }
    IEventDecryption *decryption() const { return m_decryption; }
    // The permalink prefix mentions link to ("https://matrix.to/" by default).
    void setPermalinkBase(const QString &base) { m_permalinkBase = base; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // Around every publication, so the view can keep its centre in place.
    void itemsAboutToChange();
    void itemsChanged();
    void userIdChanged();
    // outcome: "opened", "refused" (the desktop would run it: offer saving
    // instead), or "failed" with `error` one of "noAccount", "cannotRead",
    // "cannotWrite", "noApplication".
    void fileOpenFinished(const QString &itemId, const QString &outcome, const QString &error);

private:
    QList<ChatUiModel> m_items;
    QStringList m_ids;
    int m_bottomCount = 0;
    QString m_userId;
    RoomLookup m_roomLookup;
    QStringList m_pinned;
    RoomReceipts m_receipts;
    std::optional<matrix::MediaEndpoints> m_media;
    QString m_roomId;
    IRoomEventSource *m_eventSource = nullptr;
    IEventDecryption *m_decryption = nullptr;
    QString m_permalinkBase = QStringLiteral("https://matrix.to/");
    std::shared_ptr<ISafeFileOpener> m_fileOpener;
    mutable QHash<QString, QString> m_pendingImages; // item id -> data address
};

} // namespace quelt
