/*
 * Answers a chat list's questions from public containers that a test fills directly, and announces
 * changes only when the test calls sync() or syncAccountData(). Editing a container emits nothing,
 * so a test changes the data first and signals afterwards. The coroutines finish at once, except
 * unreadMessages(), which holdUnread can park until releaseUnread() names its number. room() looks
 * ids up in a lazily built index, which addRoom() and removeRoom() mark stale.
 */
#pragma once

// Rooms held in the test, with counted calls, in place of a client.

#include "IChatListSource.h"
#include "IRoomEventSource.h"
#include "Room.h"

#include <QCoroSignal>

#include <memory>
#include <vector>

namespace quelt::test {

class FakeChatListSource final : public IChatListSource {
    Q_OBJECT
public:
    QString ownUserId = QStringLiteral("@me:example.org");
    std::vector<std::unique_ptr<matrix::Room>> roomList;
    QHash<QString, QString> partners;
    QSet<QString> muted;
    QSet<QString> joining;
    // Room id -> stored events, newest first.
    QHash<QString, QList<matrix::MatrixEvent>> stored;
    QHash<QString, matrix::MatrixEvent> loadable;
    QHash<QString, QList<matrix::MatrixEvent>> unread;
    // Hold unread requests until released.
    bool holdUnread = false;
    int unreadRequests = 0;
    int storedRequests = 0;
    int loadRequests = 0;
    // Key -> room id -> note, as a database keeps them across providers.
    QHash<QString, QHash<QString, QString>> notes;
    int noteWrites = 0;

    matrix::Room &addRoom(const QString &roomId)
    {
        roomList.push_back(std::make_unique<matrix::Room>(roomId));
        // No real size equals size_t(-1), so the next room() call rebuilds the index. The size
        // alone would not do: with three rooms, removing one and adding another gives three again,
        // and the index would still point at the destroyed room.
        m_indexed = size_t(-1);
        return *roomList.back();
    }
    // The id is a copy, so it stays valid even when the caller passes one held by the room that is
    // destroyed here.
    void removeRoom(QString roomId)
    {
        std::erase_if(roomList, [&](const auto &r) { return r->id() == roomId; });
        m_indexed = size_t(-1);
    }
    matrix::Room *find(const QString &roomId)
    {
        for (auto &r : roomList)
            if (r->id() == roomId)
                return r.get();
        return nullptr;
    }
    // A sync that touched every room (as account data does), or these rooms.
    void sync() { emit roomsChanged({}, true); }
    void sync(const QStringList &roomIds) { emit roomsChanged(roomIds, false); }
    void syncAccountData(const QStringList &roomIds = {}) { emit accountDataChanged(roomIds); }
    // Lets the n-th unread request (counted from 1) answer.
    void releaseUnread(int request) { emit unreadReleased(request); }

    QString userId() const override { return ownUserId; }
    QList<const matrix::Room *> rooms() const override
    {
        QList<const matrix::Room *> out;
        for (const auto &r : roomList)
            out << r.get();
        return out;
    }
    const matrix::Room *room(const QString &roomId) const override
    {
        // Indexed like the client's rooms, so that timings stay meaningful.
        if (m_indexed != roomList.size()) {
            m_index.clear();
            for (const auto &r : roomList)
                m_index.insert(r->id(), r.get());
            m_indexed = roomList.size();
        }
        return m_index.value(roomId);
    }
    QString directChatPartner(const QString &roomId) const override { return partners.value(roomId); }
    bool isRoomMuted(const QString &roomId) const override { return muted.contains(roomId); }
    bool isJoining(const QString &roomId) const override { return joining.contains(roomId); }
    QString thumbnailUrl(const QString &mxcUri, int side) const override
    {
        return QStringLiteral("https://hs.example/thumb/%1?side=%2").arg(mxcUri.mid(6)).arg(side);
    }
    QCoro::Task<QList<matrix::MatrixEvent>> storedEvents(QString roomId, int offset, int limit) override
    {
        ++storedRequests;
        // mid() clips at the end: with five stored events, offset 3 and limit 10 give the last
        // two, and an offset past the end gives an empty list.
        co_return stored.value(roomId).mid(offset, limit);
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> loadEvent(QString, QString eventId) override
    {
        ++loadRequests;
        const auto it = loadable.constFind(eventId);
        if (it == loadable.cend())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<QList<matrix::MatrixEvent>> unreadMessages(QString roomId) override
    {
        const int request = ++unreadRequests;
        // The answer is what the server held when asked.
        const auto answer = unread.value(roomId);
        if (holdUnread) {
            // Each release wakes every held request, and those with another number wait again.
            // With requests 1 and 2 held, releaseUnread(2) answers the second first. A release
            // sent before its request waits is lost, and clearing holdUnread frees no request
            // already held.
            while (co_await qCoro(this, &FakeChatListSource::unreadReleased) != request) {
            }
        }
        co_return answer;
    }
    QCoro::Task<QHash<QString, QString>> roomNotes(QString key) override { co_return notes.value(key); }
    QCoro::Task<> saveRoomNotes(QString key, QHash<QString, QString> values) override
    {
        ++noteWrites;
        auto &kept = notes[key];
        // Merges into the kept notes: an empty value deletes that room's note, and rooms absent
        // from values keep theirs.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isEmpty())
                kept.remove(it.key());
            else
                kept.insert(it.key(), it.value());
        }
        co_return;
    }
    IEventDecryption *decryption() override { return nullptr; }

signals:
    void unreadReleased(int request);

private:
    mutable QHash<QString, const matrix::Room *> m_index;
    mutable size_t m_indexed = 0;
};

} // namespace quelt::test
