#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quelt::matrix {
class Room;
}

namespace quelt {

class IEventDecryption;

// What the chat list reads of one account's client. Rooms are the client's
// own objects: valid until the next return to the event loop, so callers
// look them up again after every wait.
class IChatListSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IChatListSource() override = default;

    virtual QString userId() const = 0;
    // The order the list shows: most recent activity first (the client's
    // own production source sorts; fakes give the order they hold).
    virtual QList<const matrix::Room *> rooms() const = 0;
    // Whether system events count as a room's activity, as they count for
    // what its row shows (the "show_system_events" setting).
    virtual void setShowSystemEvents(bool show) { Q_UNUSED(show); }
    // The time of the event a room's row shows when that event is not in
    // the room's window (found in the store or loaded after a gap or a
    // restart); nullopt when the row shows none such. The order then goes
    // by it instead of the window's newest event, which the row leaves out.
    // True when the time the order goes by changed.
    virtual bool setShownTime(const QString &roomId, std::optional<qint64> msecs)
    {
        Q_UNUSED(roomId);
        Q_UNUSED(msecs);
        return false;
    }
    virtual const matrix::Room *room(const QString &roomId) const = 0;
    // The "m.direct" partner of the room; empty when it is not a direct chat.
    virtual QString directChatPartner(const QString &roomId) const = 0;
    virtual bool isRoomMuted(const QString &roomId) const = 0;
    // A join of the room is under way (the row of an invitation says so).
    virtual bool isJoining(const QString &roomId) const
    {
        Q_UNUSED(roomId);
        return false;
    }
    // A cropped square thumbnail address of an mxc picture; empty when the
    // address cannot be made.
    virtual QString thumbnailUrl(const QString &mxcUri, int side) const = 0;

    // Stored events of a room, newest first.
    virtual QCoro::Task<QList<matrix::MatrixEvent>> storedEvents(QString roomId, int offset, int limit) = 0;
    // One event from the window, the store or the server; nullopt when
    // unknown. Throws on failure.
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> loadEvent(QString roomId, QString eventId) = 0;
    // The visible events behind the room's notification count, newest
    // first, from the server. Throws on failure.
    virtual QCoro::Task<QList<matrix::MatrixEvent>> unreadMessages(QString roomId) = 0;
    // Notes kept across starts for the rooms (room id -> text, one text per
    // key); an empty text removes a note. Throw on failure.
    virtual QCoro::Task<QHash<QString, QString>> roomNotes(QString key) = 0;
    virtual QCoro::Task<> saveRoomNotes(QString key, QHash<QString, QString> notes) = 0;
    // The client's decryption; null without end-to-end encryption.
    virtual IEventDecryption *decryption() = 0;

signals:
    // A processed sync changed these rooms (their events, state, receipts,
    // counts or membership), or late room keys made their stored events
    // readable. `everyRoom`: something every row depends on changed (the
    // rooms were loaded, the media addresses changed).
    void roomsChanged(const QStringList &roomIds, bool everyRoom);
    // As roomsChanged, and the account's own data changed too (direct chats,
    // push rules), which may change any row's partner or mute state.
    void accountDataChanged(const QStringList &roomIds);
};

} // namespace quelt
