#pragma once

#include "ChatRowEvents.h"
#include "IChatListRows.h"
#include "MatrixEvent.h"
#include "Timeline.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace quelt::matrix {
class Room;
}

namespace quelt {

class IAppSettingsRepository;
class IChatListSource;

// The event a row shows, shared by the rows built from it while it stays
// the same event: a rebuild of many rows copies no events. Reads like an
// optional event.
class ChatRowEvent {
public:
    ChatRowEvent() = default;
    ChatRowEvent(std::nullopt_t) {}
    ChatRowEvent(const matrix::MatrixEvent &event) : m_event(std::make_shared<const matrix::MatrixEvent>(event)) {}

    bool has_value() const { return m_event != nullptr; }
    explicit operator bool() const { return m_event != nullptr; }
    const matrix::MatrixEvent &operator*() const { return *m_event; }
    const matrix::MatrixEvent *operator->() const { return m_event.get(); }
    void reset() { m_event.reset(); }

private:
    std::shared_ptr<const matrix::MatrixEvent> m_event;
};

// One row of the chat list, immutable.
struct ChatItemRoomModel {
    QString roomId;
    QString canonicalAlias;
    QString name;
    bool isDirect = false;
    QString directPartnerId;
    std::optional<QString> avatarUrl;
    std::optional<QString> authorName;
    std::optional<QString> messageText;
    std::optional<matrix::EventStatus> status;
    std::optional<QDateTime> time;
    std::optional<QString> unreadText;
    bool isMy = false;
    bool isInvite = false;
    // An invitation whose join is under way.
    bool isJoining = false;
    bool isSavedMessages = false;
    // Another member has read the user's own row event.
    bool isRead = false;
    bool isMuted = false;
    // The message text already names who did it ("Bob sent a picture"), so
    // the row puts no author before it.
    bool textNamesAuthor = false;
    ChatRowEvent lastEvent;
    // The room's state revision the row was built from (not shown).
    quint64 stateRevision = 0;

    // Same shown content (the event compared by id and type).
    bool sameAs(const ChatItemRoomModel &other) const;
};

// The rows of the chat list of one account: one per room of the client, in
// the client's order, rebuilt after every sync that changes rooms. Each
// rebuild reaches the view as a diff keyed by room id (inserts, removes,
// moves, changed rows), never as a reset, so delegates survive syncs.
//
// A row shows the newest event of its room that counts as visible. When the
// room's newest event does not count, the row keeps the last one found, and
// rooms with none known are searched in the stored events in the background
// (then rebuilt once more). Rooms whose unread count changed are checked for
// a mention of the user. One rebuild pass runs at a time: changes marked
// while it runs are taken in by the pass that follows it. Overlapping
// mention checks do not mix: only the newest check of a room publishes.
//
// A list of more than kSlicedAbove rooms is built, and its mentions checked,
// in slices of about kSliceMs with the event loop running between them, so
// the window stays responsive with tens of thousands of rooms; the first
// build of such a list shows its top rows after the first slice.
class AllChatsProvider : public QAbstractListModel, public IChatListRows {
    Q_OBJECT
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY selectedRoomIdChanged)
    Q_PROPERTY(int savedMessagesCount READ savedMessagesCount NOTIFY rowsRebuilt)
public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        NameRole,
        IsDirectRole,
        AvatarUrlRole,
        AuthorNameRole,
        MessageTextRole,
        TimeRole,
        UnreadTextRole,
        IsMyRole,
        IsInviteRole,
        IsSavedMessagesRole,
        IsReadRole,
        IsMutedRole,
        HasMentionRole,
        IsSelectedRole,
    };

    static constexpr int kAvatarSide = 224;
    static constexpr int kSearchPage = 50;
    static constexpr int kSlicedAbove = 1000;
    static constexpr qint64 kSliceMs = 10;
    // The room notes that keep the mention checks' answers.
    static inline const QString kMentionNotesKey = QStringLiteral("mentions");

    // Reads the "show system events" setting and builds the rows at once.
    AllChatsProvider(std::shared_ptr<IChatListSource> source, std::shared_ptr<IAppSettingsRepository> settings,
                     QObject *parent = nullptr);
    ~AllChatsProvider() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatItemRoomModel> &items() const { return m_items; }
    // Rooms with an unread mention of the user.
    const QSet<QString> &mentions() const { return m_mentions; }
    QString selectedRoomId() const { return m_selectedRoomId; }
    int savedMessagesCount() const { return m_savedMessagesCount; }
    QList<ChatListRow> chatRows() const override;

    // The room shown in the chats navigator; empty for none.
    Q_INVOKABLE void select(const QString &roomId);
    // Asks the client to decrypt the rows' encrypted events, then rebuilds.
    QCoro::Task<> decryptLastItems();
    // A rebuild of the rooms marked as changed (rows of other rooms are kept
    // as they are). Without a pass running it starts one at once, and the
    // returned task ends when the rows hold every change marked so far;
    // while a pass runs, another pass follows it and the task ends at once.
    QCoro::Task<> rebuild();
    // Marks rooms as changed for the next rebuild; `accountData`: the
    // account's direct chats or push rules may have changed too.
    void markChanged(const QStringList &roomIds, bool everyRoom, bool accountData = false);

    void dispose();
    bool isDisposed() const { return m_disposed; }
    // A rebuild pass, a mention check or a stored-event search is running.
    bool isBackgroundWorkRunning() const { return m_backgroundWork > 0 || m_passRunning; }

signals:
    // Once per published rebuild.
    void rowsRebuilt();
    void mentionsChanged();
    void selectedRoomIdChanged();
    // Background work (mention check, stored-event search) finished.
    void backgroundWorkDone();

private:
    struct Pending {
        int index;
        QString roomId;
        QString eventId;
        QString newestEventId;
    };
    // `before`: the room's current row, if any; what it read from the room's
    // state is taken over while that state is unchanged.
    ChatItemRoomModel buildRow(const matrix::Room &room, const matrix::MatrixEvent *event, const QString &ownUserId,
                               const ChatItemRoomModel *before = nullptr) const;
    QString rowText(const matrix::MatrixEvent &event, bool redacted, const matrix::Room &room,
                    const QString &ownUserId) const;
    // One rebuild pass; rebuild() runs them one after another.
    QCoro::Task<> runPass();
    // Publishes the rows of a pass as a diff. `plan` gives, row by row, the
    // index of a kept row in m_items or -(k + 1) for built[k].
    void apply(const QList<int> &plan, QList<ChatItemRoomModel> built);
    // Checks the rooms for mentions; a room's answer counts only while its
    // unread count is still the one that was checked.
    QCoro::Task<> checkMentions(QHash<QString, qint64> counts);
    // Reads what earlier starts found; the mention checks wait for it.
    QCoro::Task<> loadMentionNotes();
    QCoro::Task<> findLastVisibleEvents(QStringList roomIds);
    void onSettingsChanged();
    const matrix::MatrixEvent *readable(const matrix::MatrixEvent *event) const;
    int rowOf(const QString &roomId) const;

    std::shared_ptr<IChatListSource> m_source;
    std::shared_ptr<IAppSettingsRepository> m_settings;
    bool m_showSystemEvents = false;
    QString m_permalinkBase;
    QList<ChatItemRoomModel> m_items;
    QSet<QString> m_mentions;
    QString m_selectedRoomId;
    int m_savedMessagesCount = 0;
    // The last event of each room found to count, with the room's newest
    // event when it was found: while that stays the newest, the remembered
    // event is shown without asking again. Most rooms remember only the id
    // of their newest event, and an empty event takes no room in the entry.
    struct Remembered {
        QString eventId;
        ChatRowEvent event;
        QString atNewestEventId;
    };
    QHash<QString, Remembered> m_remembered;
    // Rooms found to hold no event a row shows, with the room's newest event
    // id then (empty for none). A newer event means the room may hold more
    // than was searched: a joined invitation brings the chat's history.
    QHash<QString, QString> m_roomsWithoutVisibleEvent;
    // Events the provider decrypted itself, by event id.
    QHash<QString, matrix::MatrixEvent> m_decrypted;
    // The notification count each room had at its last mention check.
    QHash<QString, qint64> m_checkedCounts;
    // What the mention checks found, also in earlier starts (kept through
    // the source), so a room that is as it was asks nothing.
    QHash<QString, ChatRowEvents::MentionNote> m_mentionNotes;
    bool m_mentionNotesLoaded = false;
    // Rooms being searched, so a rebuild meanwhile does not start another.
    QSet<QString> m_searching;
    // Rooms whose rows must be built afresh at the next rebuild.
    QSet<QString> m_changed;
    bool m_everyRoomChanged = true;
    bool m_accountDataChanged = false;
    // The one-line texts of row events, by event id; a text holds while the
    // event's type and redaction are the ones it was made for.
    struct RowText {
        QString type;
        bool redacted = false;
        QString text;
    };
    mutable QHash<QString, RowText> m_texts;
    // Rebuilds asked for, and how many of them the finished passes took in.
    quint64 m_rebuildsAsked = 0;
    quint64 m_rebuildsDone = 0;
    bool m_passRunning = false;
    int m_backgroundWork = 0;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
