#include "AllChatsProvider.h"

#include "ChatRowEvents.h"
#include "CountToString.h"
#include "IAppSettingsRepository.h"
#include "IChatListSource.h"
#include "LinkSettings.h"
#include "MarkdownText.h"
#include "MatrixEventExtension.h"
#include "MatrixEventLoaders.h"
#include "MatrixQueltLocalizations.h"
#include "MatrixRoomExtension.h"
#include "Room.h"
#include "RoomReceipts.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcChatList, "quelt.chats.list")

using matrix::MatrixEvent;
using matrix::Room;

namespace {

ReceiptRecord othersOf(const QHash<QString, Room::ReceiptInfo> &receipts, const QString &ownUserId)
{
    ReceiptRecord record;
    for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
        if (it.key() != ownUserId)
            record.insert(it.key(), LatestReceipt{it->eventId, it->ts});
    }
    return record;
}

// Whether another member has read the user's own event. The receipts of the
// user are left out, and so is the shortcut that counts one's own events as
// read: the row's ticks are about the others.
bool readByOthers(const MatrixEvent &event, const Room &room, const QString &ownUserId)
{
    RoomReceipts receipts;
    receipts.global = othersOf(room.receipts(Room::kGlobalReceipts), ownUserId);
    const auto main = room.receipts(QStringLiteral("main"));
    if (!main.isEmpty())
        receipts.mainTimeline = othersOf(main, ownUserId);
    return MatrixEventExtension::hasBeenRead(event, QString(), receipts);
}

// The shown text is compared on its own; an event is the same one when its
// id, type and redaction are.
bool sameEvent(const MatrixEvent &a, const MatrixEvent &b)
{
    return a.eventId == b.eventId && a.type == b.type && a.isRedacted() == b.isRedacted();
}

bool sameEvent(const ChatRowEvent &a, const ChatRowEvent &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameEvent(*a, *b);
}

// The text a reader sees of a one-line body. Most bodies hold no mark that
// markdown would read, and then are already that text. A row shows one
// line: a long body is cut before it is read, so a huge message costs no
// more than a short one.
QString plainText(QString body)
{
    constexpr qsizetype kReadChars = 2048;
    constexpr qsizetype kShownChars = 512;
    if (body.size() > kReadChars)
        body.truncate(kReadChars);
    static const QString marks = QStringLiteral("*_`~[]#>\\<&|!-+=\n\r");
    bool plain = body.isEmpty() || !body.front().isDigit();
    for (qsizetype i = 0; plain && i < body.size(); ++i)
        plain = !marks.contains(body.at(i));
    QString text = plain ? body.trimmed() : MarkdownText::toPlainText(body);
    if (text.size() > kShownChars)
        text.truncate(kShownChars);
    return text;
}

const QString &memberType()
{
    static const QString type = QStringLiteral("m.room.member");
    return type;
}

// The name a member is shown by, from their member event (if any).
QString memberName(const MatrixEvent *memberEvent, const QString &userId)
{
    QString displayName;
    if (memberEvent && !userId.isEmpty()) {
        if (const auto member = memberEvent->as<matrix::MemberContent>())
            displayName = member->displayName;
    }
    return MatrixQueltLocalizations::userDisplayName(userId, displayName);
}

} // namespace

bool ChatItemRoomModel::sameAs(const ChatItemRoomModel &o) const
{
    return roomId == o.roomId && canonicalAlias == o.canonicalAlias && name == o.name && isDirect == o.isDirect &&
           directPartnerId == o.directPartnerId && avatarUrl == o.avatarUrl && authorName == o.authorName &&
           messageText == o.messageText && status == o.status && time == o.time && unreadText == o.unreadText &&
           isMy == o.isMy && isInvite == o.isInvite && isJoining == o.isJoining && isSavedMessages == o.isSavedMessages && isRead == o.isRead &&
           isMuted == o.isMuted && textNamesAuthor == o.textNamesAuthor && sameEvent(lastEvent, o.lastEvent);
}

AllChatsProvider::AllChatsProvider(std::shared_ptr<IChatListSource> source,
                                   std::shared_ptr<IAppSettingsRepository> settings, QObject *parent)
    : QAbstractListModel(parent), m_source(std::move(source)), m_settings(std::move(settings))
{
    if (m_settings) {
        m_showSystemEvents = m_settings->showSystemEvents();
        m_source->setShowSystemEvents(m_showSystemEvents);
        if (auto preferences = m_settings->preferences())
            m_permalinkBase = LinkSettings::fromPreferences(*preferences).permalinkBase;
        connect(m_settings.get(), &IAppSettingsRepository::changed, this, &AllChatsProvider::onSettingsChanged);
    }
    if (m_permalinkBase.isEmpty())
        m_permalinkBase = LinkSettings().permalinkBase;
    connect(m_source.get(), &IChatListSource::roomsChanged, this,
            [this](const QStringList &roomIds, bool everyRoom) {
                markChanged(roomIds, everyRoom);
                rebuild();
            });
    connect(m_source.get(), &IChatListSource::accountDataChanged, this, [this](const QStringList &roomIds) {
        markChanged(roomIds, false, true);
        rebuild();
    });
    loadMentionNotes();
    rebuild();
}

QCoro::Task<> AllChatsProvider::loadMentionNotes()
{
    auto alive = m_alive;
    auto source = m_source;
    ++m_backgroundWork;
    QHash<QString, QString> texts;
    try {
        texts = co_await source->roomNotes(kMentionNotesKey);
    } catch (const std::exception &error) {
        qCInfo(lcChatList) << "the notes of earlier mention checks could not be read:" << error.what();
    }
    if (!*alive)
        co_return;
    --m_backgroundWork;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (const auto note = ChatRowEvents::MentionNote::fromText(it.value()))
            m_mentionNotes.insert(it.key(), *note);
    m_mentionNotesLoaded = true;
    // Read before the first rebuild (the usual case), it needs no other.
    if (m_rebuildsAsked > 0 && !m_disposed)
        rebuild();
}

AllChatsProvider::~AllChatsProvider() { *m_alive = false; }

void AllChatsProvider::dispose()
{
    m_disposed = true;
    if (m_source)
        disconnect(m_source.get(), nullptr, this, nullptr);
    if (m_settings)
        disconnect(m_settings.get(), nullptr, this, nullptr);
}

int AllChatsProvider::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QHash<int, QByteArray> AllChatsProvider::roleNames() const
{
    return {
        {RoomIdRole, "roomId"},           {NameRole, "name"},
        {IsDirectRole, "isDirect"},       {AvatarUrlRole, "avatarUrl"},
        {AuthorNameRole, "authorName"},   {MessageTextRole, "messageText"},
        {TimeRole, "time"},               {UnreadTextRole, "unreadText"},
        {IsMyRole, "isMy"},               {IsInviteRole, "isInvite"},
        {IsSavedMessagesRole, "isSavedMessages"}, {IsReadRole, "isRead"},
        {IsMutedRole, "isMuted"},         {HasMentionRole, "hasMention"},
        {IsSelectedRole, "isSelected"},
    };
}

QVariant AllChatsProvider::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const auto &row = m_items.at(index.row());
    switch (role) {
    case RoomIdRole:
        return row.roomId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsDirectRole:
        return row.isDirect;
    case AvatarUrlRole:
        return row.avatarUrl.value_or(QString());
    case AuthorNameRole:
        return row.authorName.value_or(QString());
    case MessageTextRole:
        return row.messageText.value_or(QString());
    case TimeRole:
        return row.time ? QVariant(*row.time) : QVariant();
    case UnreadTextRole:
        return row.unreadText.value_or(QString());
    case IsMyRole:
        return row.isMy;
    case IsInviteRole:
        return row.isInvite;
    case IsSavedMessagesRole:
        return row.isSavedMessages;
    case IsReadRole:
        return row.isRead;
    case IsMutedRole:
        return row.isMuted;
    case HasMentionRole:
        return m_mentions.contains(row.roomId);
    case IsSelectedRole:
        return !m_selectedRoomId.isEmpty() && row.roomId == m_selectedRoomId;
    default:
        return {};
    }
}

QList<ChatListRow> AllChatsProvider::chatRows() const
{
    QList<ChatListRow> rows;
    rows.reserve(m_items.size());
    for (const auto &item : m_items)
        rows << ChatListRow{item.roomId, item.canonicalAlias, item.directPartnerId, item.isDirect, item.isSavedMessages};
    return rows;
}

int AllChatsProvider::rowOf(const QString &roomId) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).roomId == roomId)
            return i;
    return -1;
}

void AllChatsProvider::select(const QString &roomId)
{
    if (roomId == m_selectedRoomId)
        return;
    const int before = rowOf(m_selectedRoomId);
    m_selectedRoomId = roomId;
    const int after = rowOf(roomId);
    for (int row : {before, after})
        if (row >= 0)
            emit dataChanged(index(row), index(row), {IsSelectedRole});
    emit selectedRoomIdChanged();
}

const MatrixEvent *AllChatsProvider::readable(const MatrixEvent *event) const
{
    if (!event)
        return nullptr;
    const auto it = m_decrypted.constFind(event->eventId);
    return it != m_decrypted.cend() ? &*it : event;
}

QString AllChatsProvider::rowText(const MatrixEvent &event, bool redacted, const Room &room,
                                  const QString &ownUserId) const
{
    auto text = m_texts.constFind(event.eventId);
    if (text == m_texts.cend() || text->type != event.type || text->redacted != redacted) {
        MatrixQueltLocalizations::BodyOptions options;
        options.encryptionEnabled = m_source->decryption() != nullptr || MatrixEventExtension::isEncrypted(event);
        const MatrixEvent shown = ChatRowEvents::shownForm(event);
        text = m_texts.insert(event.eventId,
                              RowText{event.type, redacted,
                                      plainText(MatrixQueltLocalizations::eventBody(shown, &room, ownUserId, options))});
    }
    return text->text;
}

ChatItemRoomModel AllChatsProvider::buildRow(const Room &room, const MatrixEvent *event, const QString &ownUserId,
                                             const ChatItemRoomModel *before) const
{
    ChatItemRoomModel row;
    row.roomId = room.id();
    row.stateRevision = room.stateRevision();
    if (before && (before->roomId != row.roomId || before->stateRevision != row.stateRevision))
        before = nullptr;
    row.canonicalAlias = room.canonicalAlias();
    row.directPartnerId = m_source->directChatPartner(row.roomId);
    row.isDirect = !row.directPartnerId.isEmpty();
    // Only a chat with oneself can be the saved messages: the tags are read
    // for that one room alone.
    row.isSavedMessages = row.isDirect && row.directPartnerId == ownUserId &&
                          MatrixRoomExtension::isSavedMessages(room, ownUserId, row.directPartnerId);
    const MatrixEvent *partner = row.isDirect ? room.stateEvent(memberType(), row.directPartnerId) : nullptr;
    if (row.isDirect && !row.isSavedMessages)
        row.name = memberName(partner, row.directPartnerId);
    else
        row.name = MatrixQueltLocalizations::roomDisplayName(room, ownUserId, row.directPartnerId);
    QString avatar = room.avatarUrl();
    if (avatar.isEmpty() && partner) {
        if (const auto member = partner->as<matrix::MemberContent>())
            avatar = member->avatarUrl;
    }
    if (!avatar.isEmpty()) {
        const QString url = m_source->thumbnailUrl(avatar, kAvatarSide);
        if (!url.isEmpty())
            row.avatarUrl = url;
    }
    row.isInvite = room.membership() == QLatin1String("invite");
    row.isJoining = row.isInvite && m_source->isJoining(row.roomId);
    row.isMuted = m_source->isRoomMuted(row.roomId);
    if (const qint64 count = room.notificationCount(); count > 0)
        row.unreadText = countToString(count);
    if (event) {
        const bool sameAsBefore = before && before->lastEvent && sameEvent(*before->lastEvent, *event);
        if (sameAsBefore)
            row.lastEvent = before->lastEvent;
        else
            row.lastEvent = *event;
        // The partner of a direct chat is named like the chat.
        if (row.isDirect && !row.isSavedMessages && event->sender == row.directPartnerId)
            row.authorName = row.name;
        else if (before && before->authorName && before->lastEvent && before->lastEvent->sender == event->sender)
            row.authorName = before->authorName;
        else
            row.authorName = memberName(room.stateEvent(memberType(), event->sender), event->sender);
        // The text is kept by event id while the type and the redaction
        // stay the same; the row's own event needs no look-up.
        const bool redacted = event->isRedacted();
        row.messageText = sameAsBefore && before->messageText ? before->messageText
                                                              : rowText(*event, redacted, room, ownUserId);
        row.textNamesAuthor = MatrixQueltLocalizations::bodyNamesSender(ChatRowEvents::shownForm(*event), ownUserId);
        row.status = matrix::EventStatus::Synced;
        // In UTC: the same instant, without asking the time zone for every row.
        row.time = QDateTime::fromMSecsSinceEpoch(event->originServerTs, Qt::UTC);
        row.isMy = MatrixEventExtension::isMy(*event, ownUserId);
        row.isRead = row.isMy && !row.isSavedMessages && readByOthers(*event, room, ownUserId);
    }
    return row;
}

void AllChatsProvider::markChanged(const QStringList &roomIds, bool everyRoom, bool accountData)
{
    if (everyRoom)
        m_everyRoomChanged = true;
    if (accountData)
        m_accountDataChanged = true;
    for (const auto &roomId : roomIds)
        m_changed.insert(roomId);
}

QCoro::Task<> AllChatsProvider::rebuild()
{
    if (m_disposed)
        co_return;
    ++m_rebuildsAsked;
    // The running pass is followed by one that takes this call in.
    if (m_passRunning)
        co_return;
    auto alive = m_alive;
    m_passRunning = true;
    bool first = true;
    while (m_rebuildsDone < m_rebuildsAsked && !m_disposed) {
        // Passes over many rooms do not follow each other without a turn
        // of the event loop.
        if (!std::exchange(first, false) && m_items.size() > kSlicedAbove) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!*alive)
                co_return;
            if (m_disposed)
                break;
        }
        const quint64 asked = m_rebuildsAsked;
        co_await runPass();
        if (!*alive)
            co_return;
        m_rebuildsDone = asked;
    }
    m_passRunning = false;
}

QCoro::Task<> AllChatsProvider::runPass()
{
    auto alive = m_alive;
    // What this pass builds afresh; what is marked meanwhile is left to the
    // next pass.
    const QSet<QString> changed = std::exchange(m_changed, {});
    const bool everyRoom = std::exchange(m_everyRoomChanged, false);
    const bool accountData = std::exchange(m_accountDataChanged, false);
    // The rows this pass started from. A first build of many rooms shows its
    // rows as they are built, after them.
    const qsizetype baseline = m_items.size();
    const bool filling = baseline == 0;
    qsizetype published = 0;
    // Where each room's row is now; made only when the rooms moved.
    QHash<QString, int> previous;
    auto previousRow = [&](const QString &roomId) {
        if (previous.isEmpty()) {
            previous.reserve(baseline);
            for (int i = 0; i < baseline; ++i)
                previous.insert(m_items.at(i).roomId, i);
        }
        return previous.value(roomId, -1);
    };
    // Row by row: the index of a kept row in m_items, or -(k + 1) for the
    // k-th row built in this pass.
    QList<int> plan;
    QList<ChatItemRoomModel> built;
    QHash<QString, qint64> toCheck;
    QStringList toSearch;
    QList<Pending> toLoad;
    // Room id -> its unread count, for every room listed.
    QHash<QString, qint64> counts;
    // Rows built in this pass (the others are kept unchanged).
    int savedMessages = 0;
    // The first slice counts from here: the rooms' order of a large account
    // takes a while of its own.
    QElapsedTimer slice;
    slice.start();
    auto rooms = m_source->rooms();
    const QString ownUserId = m_source->userId();
    const qsizetype roomCount = rooms.size();
    plan.reserve(roomCount);
    counts.reserve(roomCount);
    built.reserve(everyRoom ? roomCount : changed.size());
    const bool sliced = roomCount > kSlicedAbove;
    // Past the first slice the rooms are looked up again by id: the client's
    // rooms may have gone or moved while the event loop ran.
    QStringList roomIds;
    for (qsizetype next = 0; next < roomCount; ++next) {
        if (sliced && slice.hasExpired(kSliceMs)) {
            if (roomIds.isEmpty()) {
                roomIds.reserve(roomCount);
                for (const Room *listed : std::as_const(rooms))
                    roomIds << (listed ? listed->id() : QString());
                rooms.clear();
            }
            if (filling && built.size() > published) {
                // Moved: the shown rows are not held twice.
                beginInsertRows({}, int(published), int(built.size()) - 1);
                m_items.reserve(roomCount);
                std::move(built.begin() + published, built.end(), std::back_inserter(m_items));
                endInsertRows();
                published = built.size();
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!*alive || m_disposed)
                co_return;
            slice.restart();
        }
        const Room *room = roomIds.isEmpty() ? rooms.at(next) : m_source->room(roomIds.at(next));
        if (!room)
            continue;
        const QString &roomId = room->id();
        const qint64 count = room->notificationCount();
        // One look-up: a room listed twice keeps its first place.
        const qsizetype listed = counts.size();
        qint64 &counted = counts[roomId];
        if (counts.size() == listed)
            continue;
        counted = count;
        if (count > 0 && m_mentionNotesLoaded && m_checkedCounts.value(roomId, -1) != count)
            toCheck.insert(roomId, count);
        if (!everyRoom && !changed.contains(roomId)) {
            // Nothing of this room changed since its row was built.
            const qsizetype at = plan.size();
            const int kept = at < baseline && m_items.at(at).roomId == roomId ? int(at) : previousRow(roomId);
            // After a change of the account's data a row stays only while its
            // partner and mute state are what they were.
            const bool stillValid = kept >= 0 &&
                (!accountData || (m_items.at(kept).directPartnerId == m_source->directChatPartner(roomId) &&
                                  m_items.at(kept).isMuted == m_source->isRoomMuted(roomId)));
            if (stillValid) {
                plan << kept;
                if (m_items.at(kept).isSavedMessages)
                    ++savedMessages;
                continue;
            }
        }
        const MatrixEvent *event = nullptr;
        const MatrixEvent *last = readable(room->lastEvent());
        if (!last) {
            m_roomsWithoutVisibleEvent.insert(roomId, QString());
        } else if (ChatRowEvents::isValidVisibleEvent(*last, matrix::EventStatus::Synced, m_showSystemEvents)) {
            event = last;
            const auto remembered = m_remembered.constFind(roomId);
            if (remembered == m_remembered.cend() || remembered->event || remembered->eventId != last->eventId ||
                remembered->atNewestEventId != last->eventId)
                m_remembered.insert(roomId, Remembered{last->eventId, std::nullopt, last->eventId});
            m_roomsWithoutVisibleEvent.remove(roomId);
        } else if (const auto remembered = m_remembered.constFind(roomId); remembered != m_remembered.cend()) {
            if (remembered->event && remembered->atNewestEventId == last->eventId)
                event = &*remembered->event;
            else
                toLoad << Pending{int(built.size()), roomId, remembered->eventId, last->eventId};
        } else if (const auto searched = m_roomsWithoutVisibleEvent.constFind(roomId);
                   searched == m_roomsWithoutVisibleEvent.cend() || *searched != last->eventId) {
            toSearch << roomId;
        }
        const qsizetype at = plan.size();
        const int beforeAt = at < baseline && m_items.at(at).roomId == roomId ? int(at) : previousRow(roomId);
        built << buildRow(*room, event, ownUserId, beforeAt >= 0 ? &m_items.at(beforeAt) : nullptr);
        plan << -int(built.size());
        if (built.last().isSavedMessages)
            ++savedMessages;
    }
    // Rows built again with a remembered event loaded meanwhile.
    QList<int> reloaded;
    bool reorder = false;
    for (const auto &pending : std::as_const(toLoad)) {
        std::optional<MatrixEvent> loaded;
        try {
            loaded = co_await m_source->loadEvent(pending.roomId, pending.eventId);
        } catch (const std::exception &error) {
            qCInfo(lcChatList) << "a remembered row event could not be loaded:" << error.what();
        }
        if (!*alive || m_disposed)
            co_return;
        if (loaded) {
            const auto decrypted = m_decrypted.constFind(loaded->eventId);
            if (decrypted != m_decrypted.cend())
                loaded = *decrypted;
        }
        const Room *room = m_source->room(pending.roomId);
        // A stored or fetched copy keeps its content after a redaction: the
        // room's newer events tell whether it was removed.
        if (loaded && room && ChatRowEvents::isValidVisibleEvent(*loaded, matrix::EventStatus::Synced, m_showSystemEvents) &&
            !ChatRowEvents::isRedactedIn(room->timeline(), *loaded)) {
            built[pending.index] = buildRow(*room, &*loaded, m_source->userId());
            reloaded << pending.index;
            m_remembered.insert(pending.roomId, Remembered{loaded->eventId, *loaded, pending.newestEventId});
            // This pass placed the row by its window's newest event, which
            // it does not show: the next one places it by the shown one.
            if (m_source->setShownTime(pending.roomId, loaded->originServerTs))
                reorder = true;
        } else {
            m_remembered.remove(pending.roomId);
            m_source->setShownTime(pending.roomId, std::nullopt);
            toSearch << pending.roomId;
        }
    }
    m_savedMessagesCount = savedMessages;

    // Rooms without unread messages have no unread mention, without asking.
    // The counts are those seen at the start of the pass: the rooms may have
    // changed while it waited, and the next pass will see that.
    QSet<QString> mentions = m_mentions;
    for (auto it = mentions.begin(); it != mentions.end();) {
        if (counts.value(*it) <= 0)
            it = mentions.erase(it);
        else
            ++it;
    }
    for (auto it = m_checkedCounts.begin(); it != m_checkedCounts.end();) {
        if (counts.value(it.key()) <= 0)
            it = m_checkedCounts.erase(it);
        else
            ++it;
    }
    const bool mentionsLost = mentions != m_mentions;
    m_mentions = mentions;

    if (m_texts.size() > 2 * plan.size() + 64)
        m_texts.clear();
    if (published > 0) {
        // The rows shown so far are this pass's first rows: a remembered
        // event loaded since may have changed one of them.
        for (int i : std::as_const(reloaded)) {
            if (i < published && !m_items.at(i).sameAs(built.at(i))) {
                m_items[i] = std::move(built[i]);
                emit dataChanged(index(i), index(i));
            }
        }
        if (built.size() > published) {
            beginInsertRows({}, int(published), int(built.size()) - 1);
            std::move(built.begin() + published, built.end(), std::back_inserter(m_items));
            endInsertRows();
        }
    } else {
        apply(plan, std::move(built));
    }
    emit rowsRebuilt();
    if (mentionsLost)
        emit mentionsChanged();

    if (!toCheck.isEmpty()) {
        // The first check of every room shares the pass's table.
        if (m_checkedCounts.isEmpty())
            m_checkedCounts = toCheck;
        else
            for (auto it = toCheck.cbegin(); it != toCheck.cend(); ++it)
                m_checkedCounts.insert(it.key(), it.value());
        checkMentions(toCheck);
    }
    QStringList search;
    for (const auto &roomId : std::as_const(toSearch))
        if (!m_searching.contains(roomId))
            search << roomId;
    if (!search.isEmpty())
        findLastVisibleEvents(search);
    if (reorder)
        rebuild();
}

void AllChatsProvider::apply(const QList<int> &plan, QList<ChatItemRoomModel> built)
{
    // The first rows arrive as one insertion.
    if (m_items.isEmpty()) {
        if (built.isEmpty())
            return;
        beginInsertRows({}, 0, int(built.size()) - 1);
        m_items = std::move(built);
        endInsertRows();
        return;
    }
    // The usual sync: the same rooms in the same order, a few rows new.
    bool sameRooms = plan.size() == m_items.size();
    for (int i = 0; sameRooms && i < plan.size(); ++i) {
        const int at = plan.at(i);
        sameRooms = at >= 0 ? at == i : built.at(-at - 1).roomId == m_items.at(i).roomId;
    }
    if (sameRooms) {
        for (int i = 0; i < plan.size(); ++i) {
            const int at = plan.at(i);
            if (at >= 0)
                continue;
            auto &want = built[-at - 1];
            if (!m_items.at(i).sameAs(want)) {
                m_items[i] = std::move(want);
                emit dataChanged(index(i), index(i));
            }
        }
        return;
    }
    QList<ChatItemRoomModel> rows;
    QList<bool> fresh;
    rows.reserve(plan.size());
    fresh.reserve(plan.size());
    for (int at : plan) {
        rows << (at >= 0 ? m_items.at(at) : std::move(built[-at - 1]));
        fresh << (at < 0);
    }

    QSet<QString> wanted;
    for (const auto &row : std::as_const(rows))
        wanted.insert(row.roomId);
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_items.at(i).roomId)) {
            beginRemoveRows({}, i, i);
            m_items.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        auto &want = rows[i];
        if (i >= m_items.size() || m_items.at(i).roomId != want.roomId) {
            int from = -1;
            for (int j = i + 1; j < m_items.size(); ++j) {
                if (m_items.at(j).roomId == want.roomId) {
                    from = j;
                    break;
                }
            }
            if (from < 0) {
                beginInsertRows({}, i, i);
                m_items.insert(i, std::move(want));
                endInsertRows();
                continue;
            }
            beginMoveRows({}, from, from, {}, i);
            m_items.move(from, i);
            endMoveRows();
        }
        // A kept row is the one shown already.
        if (fresh.at(i) && !m_items.at(i).sameAs(want)) {
            m_items[i] = std::move(want);
            emit dataChanged(index(i), index(i));
        }
    }
}

QCoro::Task<> AllChatsProvider::checkMentions(QHash<QString, qint64> counts)
{
    auto alive = m_alive;
    auto source = m_source;
    const QString ownUserId = source->userId();
    const QString permalinkBase = m_permalinkBase;
    ++m_backgroundWork;
    QHash<QString, bool> found;
    QHash<QString, QString> notes;
    QElapsedTimer slice;
    slice.start();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Most rooms answer from the events they hold, without a wait: a
        // first check of many rooms lets the event loop run now and then.
        if (slice.hasExpired(kSliceMs)) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!*alive)
                co_return;
            slice.restart();
        }
        const QString roomId = it.key();
        const qint64 count = it.value();
        const Room *room = source->room(roomId);
        if (!room)
            continue;
        const QString newestId = room->lastEvent() ? room->lastEvent()->eventId : QString();
        const auto noted = m_mentionNotes.constFind(roomId);
        std::optional<ChatRowEvents::MentionNote> earlier;
        if (noted != m_mentionNotes.cend())
            earlier = *noted;
        // Nothing new since the last check, in this start or an earlier one.
        if (earlier && earlier->count == count && earlier->newestEventId == newestId && !newestId.isEmpty()) {
            found.insert(roomId, earlier->mentioned);
            continue;
        }
        try {
            // The unread messages are the newest events: those the room
            // holds answer first, then its stored ones, and only what they
            // cannot tell is asked of the server.
            ChatRowEvents::UnreadWalk walk(count, earlier);
            QList<MatrixEvent> held = room->timeline();
            std::reverse(held.begin(), held.end());
            // A full window may have more stored behind it.
            const bool windowFull = held.size() >= Room::kRecentTimeline;
            walk.feed(held);
            // The store may have taken newer events meanwhile: its events
            // join on only past the oldest one the window holds.
            const QString oldestHeld = held.isEmpty() ? QString() : held.last().eventId;
            bool joined = false;
            for (int offset = 0; windowFull && !walk.isDone(); offset += kSearchPage) {
                const auto page = co_await source->storedEvents(roomId, offset, kSearchPage);
                if (!*alive)
                    co_return;
                if (page.isEmpty())
                    break;
                if (joined) {
                    walk.feed(page);
                    continue;
                }
                for (qsizetype i = 0; i < page.size(); ++i) {
                    if (page.at(i).eventId == oldestHeld) {
                        joined = true;
                        walk.feed(page.mid(i + 1));
                        break;
                    }
                }
            }
            QList<MatrixEvent> unread;
            bool mentioned = false;
            if (walk.isDone()) {
                unread = walk.unread();
                mentioned = walk.earlierCovers() && earlier->mentioned;
            } else {
                unread = co_await source->unreadMessages(roomId);
                if (!*alive)
                    co_return;
            }
            // A message still unreadable may turn out to mention the user
            // once its key arrives: such an answer is not kept.
            bool unreadable = false;
            for (const auto &message : std::as_const(unread)) {
                if (mentioned)
                    break;
                MatrixEvent readableEvent = message;
                if (MatrixEventExtension::isEncrypted(readableEvent))
                    readableEvent = co_await MatrixEventLoaders::decrypt(readableEvent, source->decryption());
                if (!*alive)
                    co_return;
                unreadable = unreadable || MatrixEventExtension::isEncrypted(readableEvent);
                mentioned = ChatRowEvents::mentionsUser(readableEvent, ownUserId, permalinkBase);
            }
            found.insert(roomId, mentioned);
            const ChatRowEvents::MentionNote note{count, newestId, mentioned};
            if (unreadable && !mentioned) {
                m_mentionNotes.remove(roomId);
                notes.insert(roomId, QString());
            } else if (!newestId.isEmpty()) {
                m_mentionNotes.insert(roomId, note);
                notes.insert(roomId, note.toText());
            }
        } catch (const std::exception &error) {
            if (!*alive)
                co_return;
            qCInfo(lcChatList) << "the unread messages of a room could not be read:" << error.what();
            // Asked again at the next rebuild.
            if (m_checkedCounts.value(roomId) == it.value())
                m_checkedCounts.remove(roomId);
        }
    }
    if (!notes.isEmpty()) {
        try {
            co_await source->saveRoomNotes(kMentionNotesKey, notes);
        } catch (const std::exception &error) {
            // Only the next start loses: it checks these rooms again.
            qCInfo(lcChatList) << "the notes of a mention check could not be kept:" << error.what();
        }
    }
    if (!*alive)
        co_return;
    --m_backgroundWork;
    if (m_disposed)
        co_return;
    QSet<QString> mentions = m_mentions;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // A newer check of this room, or a read room, decides instead.
        if (m_checkedCounts.value(it.key(), -1) != counts.value(it.key()))
            continue;
        if (it.value())
            mentions.insert(it.key());
        else
            mentions.remove(it.key());
    }
    if (mentions != m_mentions) {
        const QSet<QString> changed = (mentions - m_mentions) + (m_mentions - mentions);
        m_mentions = mentions;
        // One change over the rows concerned, found in one pass: a first
        // check may change thousands of rows of a list of many more.
        int first = -1;
        int last = -1;
        for (int row = 0; row < m_items.size(); ++row) {
            if (changed.contains(m_items.at(row).roomId)) {
                if (first < 0)
                    first = row;
                last = row;
            }
        }
        if (first >= 0)
            emit dataChanged(index(first), index(last), {HasMentionRole});
        emit mentionsChanged();
    }
    emit backgroundWorkDone();
}

QCoro::Task<> AllChatsProvider::findLastVisibleEvents(QStringList roomIds)
{
    auto alive = m_alive;
    auto source = m_source;
    const bool showSystemEvents = m_showSystemEvents;
    ++m_backgroundWork;
    for (const auto &roomId : std::as_const(roomIds))
        m_searching.insert(roomId);
    for (const auto &roomId : std::as_const(roomIds)) {
        ChatRowEvents::LastVisibleSearch search(showSystemEvents);
        std::optional<MatrixEvent> result;
        bool failed = false;
        try {
            for (int offset = 0;; offset += kSearchPage) {
                const auto page = co_await source->storedEvents(roomId, offset, kSearchPage);
                if (!*alive)
                    co_return;
                if (page.isEmpty())
                    break;
                result = search.feed(page);
                if (result)
                    break;
            }
        } catch (const std::exception &error) {
            if (!*alive)
                co_return;
            failed = true;
            qCInfo(lcChatList) << "the stored events of a room could not be read:" << error.what();
        }
        m_searching.remove(roomId);
        // A setting changed meanwhile: what was found no longer applies.
        if (failed || showSystemEvents != m_showSystemEvents)
            continue;
        m_changed.insert(roomId);
        const Room *room = source->room(roomId);
        const MatrixEvent *newest = room ? room->lastEvent() : nullptr;
        const QString newestId = newest ? newest->eventId : QString();
        if (result) {
            m_remembered.insert(roomId, Remembered{result->eventId, *result, newestId});
            m_roomsWithoutVisibleEvent.remove(roomId);
            source->setShownTime(roomId, result->originServerTs);
        } else {
            m_roomsWithoutVisibleEvent.insert(roomId, newestId);
            source->setShownTime(roomId, std::nullopt);
        }
    }
    --m_backgroundWork;
    if (m_disposed)
        co_return;
    co_await rebuild();
    if (*alive)
        emit backgroundWorkDone();
}

QCoro::Task<> AllChatsProvider::decryptLastItems()
{
    auto alive = m_alive;
    auto source = m_source;
    auto *decryption = source->decryption();
    if (decryption) {
        QList<MatrixEvent> encrypted;
        for (const auto &row : std::as_const(m_items))
            if (row.lastEvent && MatrixEventExtension::isEncrypted(*row.lastEvent))
                encrypted << *row.lastEvent;
        for (const auto &event : std::as_const(encrypted)) {
            auto decrypted = co_await MatrixEventLoaders::decrypt(event, source->decryption());
            if (!*alive || m_disposed)
                co_return;
            if (!MatrixEventExtension::isEncrypted(decrypted)) {
                m_decrypted.insert(event.eventId, decrypted);
                m_changed.insert(event.roomId);
            }
        }
    }
    co_await rebuild();
}

void AllChatsProvider::onSettingsChanged()
{
    if (m_disposed || !m_settings)
        return;
    const bool show = m_settings->showSystemEvents();
    if (show == m_showSystemEvents)
        return;
    m_showSystemEvents = show;
    m_source->setShowSystemEvents(show);
    m_roomsWithoutVisibleEvent.clear();
    m_remembered.clear();
    m_everyRoomChanged = true;
    rebuild();
}

} // namespace quelt
