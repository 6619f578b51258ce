/*
 * Serves the chat's items to the view as rows, with row 0 at the bottom of the list and row
 * numbers growing upwards. setItems compares the new items with the old by id, so that kept rows
 * survive in the view, and data answers each role from the item, its event and the room state set
 * from outside. Names, avatars, pins and receipts are stored or looked up apart from the items,
 * and their setters announce changed roles without touching rows. Menus, thread summaries and
 * pending files are worked out on request from the same items. Pointers and references into the
 * items hold only until the next setItems.
 */
#include "ChatMessagesListModel.h"

#include "ChatMessageItemRelations.h"
#include "ChatMessageMenu.h"
#include "ChatMessageProcessing.h"
#include "ChatMessageReplyRules.h"
#include "ChatMessageThreadSummary.h"
#include "ISafeFileOpener.h"
#include "ChatMessageUtils.h"
#include "MatrixEventExtension.h"
#include "MatrixQueltLocalizations.h"
#include "MatrixUriExt.h"
#include "Room.h"
#include "S.h"

#include <QPointer>

#include <algorithm>

namespace quelt {

namespace {

// The last branch takes whatever is not named above it, so a new item type added to the variant
// would show as "title" without a compile error.
QString kindOf(const ChatUiModel &item)
{
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ChatMessageUiModel>)
                return QStringLiteral("message");
            else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>)
                return QStringLiteral("pending");
            else if constexpr (std::is_same_v<T, ChatSystemMessageUiModel>)
                return QStringLiteral("system");
            else if constexpr (std::is_same_v<T, ChatGroupCallMessageUiModel>)
                return QStringLiteral("groupCall");
            else if constexpr (std::is_same_v<T, ChatUserCallMessageUiModel>)
                return QStringLiteral("userCall");
            else
                return QStringLiteral("title");
        },
        item);
}

// Pending messages keep their own kind even after their echo arrives, so the bubble is not swapped
// while it is on screen. For messages the display event decides, so an edit's content counts.
QString bubbleKindOf(const ChatUiModel &item)
{
    if (std::holds_alternative<ChatProcessingMessageUiModel>(item))
        return QStringLiteral("pending");
    const auto *message = std::get_if<ChatMessageUiModel>(&item);
    if (!message)
        return QString();
    switch (ChatMessageUtils::contentBubble(message->displayEvent().content)) {
    case ChatMessageUtils::ContentBubble::Nft:
        return QStringLiteral("nft");
    case ChatMessageUtils::ContentBubble::Image:
        return QStringLiteral("image");
    case ChatMessageUtils::ContentBubble::File:
        return QStringLiteral("file");
    case ChatMessageUtils::ContentBubble::Text:
        break;
    }
    return QStringLiteral("text");
}

// The event whose content the item shows, or null for a title and for a pending message without
// its echo. The pointer leads into the item, so it must not be kept past a change of the list.
const matrix::MatrixEvent *shownEvent(const ChatUiModel &item)
{
    if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
        return &message->displayEvent();
    // A pending message shows its echo once the list has matched it.
    if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
        const auto *complete = std::get_if<ProcessingMessageComplete>(pending->processingMessage.get());
        return complete ? &complete->displayEvent : nullptr;
    }
    if (const auto *system = std::get_if<ChatSystemMessageUiModel>(&item))
        return system->event.get();
    if (const auto *call = std::get_if<ChatGroupCallMessageUiModel>(&item))
        return call->event.get();
    if (const auto *call = std::get_if<ChatUserCallMessageUiModel>(&item))
        return call->event.get();
    return nullptr;
}

// Collects what the menu rules need from the item, from its event if it has one, and from the
// view's options. No value means the item gets no menu at all.
std::optional<ChatMessageMenuFacts> menuFacts(const ChatUiModel &item, const QString &userId,
                                              const QVariantMap &options, const QStringList &pinned)
{
    ChatMessageMenuFacts f;
    const matrix::MatrixEvent *event = nullptr;
    if (const auto *message = std::get_if<ChatMessageUiModel>(&item)) {
        event = &message->displayEvent();
        f.hasReactions = !message->reactions.isEmpty();
        f.threadHasEvents = !message->threadEvents.isEmpty();
        f.isThreadRoot = message->isThreadRoot;
    } else if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
        // A refused message is the user's own, to send again, copy or remove.
        if (std::holds_alternative<ProcessingMessageError>(*pending->processingMessage)) {
            // The refused message sets no event, so the block below is skipped and ownership and
            // attachment must be filled in here from the local data.
            const auto &data = dataOf(*pending->processingMessage);
            f.status = ChatMessageMenuFacts::Status::Error;
            f.isOwn = true;
            f.hasAttachment = data.file.has_value();
        } else if (!std::holds_alternative<ProcessingMessageComplete>(*pending->processingMessage)) {
            // Before its echo a pending message has no event to act on.
            return std::nullopt;
        } else {
            // The live bubble acts on its echo: while that is only the local
            // copy (no server id yet) it is still being sent.
            const auto &complete = std::get<ProcessingMessageComplete>(*pending->processingMessage);
            event = &complete.displayEvent;
            // Status 2 gives Error, 1 gives Sent and any other number Sending.
            const int status = ChatMessageProcessing::status(*pending->processingMessage);
            f.status = status == 2 ? ChatMessageMenuFacts::Status::Error
                                   : (status == 1 ? ChatMessageMenuFacts::Status::Sent : ChatMessageMenuFacts::Status::Sending);
            f.isOwn = pending->senderId == userId;
            f.isThreadRoot = pending->isThreadRoot;
            f.threadHasEvents = !pending->threadEvents.isEmpty();
            // Reactions can be absent altogether here, which counts as having none.
            f.hasReactions = pending->reactions && !pending->reactions->isEmpty();
        }
    } else {
        return std::nullopt; // system items, calls and titles have no menu
    }
    // These facts come from the display event, so a redacted or still encrypted message is judged
    // by its present state.
    if (event) {
        f.isOwn = event->sender == userId;
        f.isRedacted = event->isRedacted();
        f.isRedactionType = event->type == QLatin1String("m.room.redaction");
        f.hasAttachment = MatrixEventExtension::hasAttachment(*event);
        f.isEncrypted = event->type == QLatin1String("m.room.encrypted");
        f.messageType = event->content.value(QLatin1String("msgtype")).toString();
    }
    // An option the view leaves out reads as false, so a forgotten permission hides an entry
    // instead of offering it.
    f.canReply = options.value(QStringLiteral("canReply")).toBool();
    f.canTogglePin = options.value(QStringLiteral("canTogglePin")).toBool();
    f.canReact = options.value(QStringLiteral("canReact")).toBool();
    f.canDonate = options.value(QStringLiteral("canDonate")).toBool();
    f.canThread = options.value(QStringLiteral("canThread")).toBool();
    // Another's message is deleted only with the room's redact level.
    f.canRedact = options.value(f.isOwn ? QStringLiteral("canRedact") : QStringLiteral("canRedactOthers")).toBool();
    // Either source is enough: the view's own option or the room's pinned list held by this model.
    f.isPinned = options.value(QStringLiteral("isPinned")).toBool() ||
                 (event && MatrixEventExtension::isPinned(*event, pinned));
    f.experimentalFeatures = options.value(QStringLiteral("experimentalFeatures")).toBool();
    f.inOverlay = options.value(QStringLiteral("inOverlay")).toBool();
    // What the item loaded itself counts as much as what the list gave.
    f.hasReactions = f.hasReactions || options.value(QStringLiteral("hasLoadedReactions")).toBool();
    f.threadHasEvents = f.threadHasEvents || options.value(QStringLiteral("hasLoadedThreadEvents")).toBool();
    return f;
}

} // namespace

// Turns the menu rules' answer into maps the view can read. A row out of range or an item without
// a menu gives an empty list.
QVariantList ChatMessagesListModel::menuEntries(int row, const QVariantMap &options) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    const auto facts = menuFacts(m_items[row], m_userId, options, m_pinned);
    if (!facts)
        return {};
    QVariantList out;
    const QMetaEnum names = QMetaEnum::fromType<ChatMessageMenuEntry>();
    for (const auto entry : ChatMessageMenu::entries(*facts)) {
        const auto icon = ChatMessageMenu::icon(entry);
        // The entry travels as its enumerator's name, so renaming an enumerator changes the string
        // the view receives.
        out << QVariantMap{{QStringLiteral("entry"), QString::fromLatin1(names.valueToKey(int(entry)))},
                           {QStringLiteral("text"), ChatMessageMenu::text(entry)},
                           {QStringLiteral("destructive"), ChatMessageMenu::isDestructive(entry)},
                           {QStringLiteral("iconFamily"), icon.family},
                           {QStringLiteral("codePoint"), icon.codePoint}};
    }
    return out;
}

// Uses the same facts as menuEntries, so with equal options the reaction bar and the entries agree
// about the item.
bool ChatMessagesListModel::menuOffersReactions(int row, const QVariantMap &options) const
{
    if (row < 0 || row >= m_items.size())
        return false;
    const auto facts = menuFacts(m_items[row], m_userId, options, m_pinned);
    return facts && ChatMessageMenu::offersReactions(*facts);
}

ChatMessagesListModel::ChatMessagesListModel(QObject *parent) : QAbstractListModel(parent) {}

// Whose message a row is and how its text is worded both depend on the user, so those roles are
// announced before the property's own signal.
void ChatMessagesListModel::setUserId(const QString &userId)
{
    if (userId == m_userId)
        return;
    m_userId = userId;
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {IsOtherRole, BodyRole});
    Q_EMIT userIdChanged();
}

// Replaces the list with as few row changes as a common head and tail allow. With old ids c, b, a
// and new ids d, c, b, a, the head is 0 and the tail 3, so just row 0 is inserted and the other
// rows keep their delegates. If an id in the middle changes, only the rows between head and tail
// are removed and inserted again.
void ChatMessagesListModel::setItems(const MessageUiModels &models)
{
    // Sent while the old rows are still in place, so a listener can take note of them before
    // anything moves.
    Q_EMIT itemsAboutToChange();
    QList<ChatUiModel> next;
    next.reserve(models.bottomItems.size() + models.topItems.size());
    // The bottom part is stored oldest first but rows count upwards from the bottom, so it is
    // reversed; the top part already runs in row order.
    for (auto it = models.bottomItems.crbegin(); it != models.bottomItems.crend(); ++it)
        next << *it;
    next << models.topItems;
    QStringList ids;
    ids.reserve(next.size());
    for (const auto &item : next)
        ids << itemId(item);

    // Keep the common head and tail; replace what lies between.
    const qsizetype oldSize = m_ids.size();
    const qsizetype newSize = ids.size();
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_ids[head] == ids[head])
        ++head;
    qsizetype tail = 0;
    // The tail stops where the head ended, so no row is counted twice. Old a, a against new a
    // gives head 1 and tail 0, and row 1 is removed.
    while (tail < oldSize - head && tail < newSize - head && m_ids[oldSize - 1 - tail] == ids[newSize - 1 - tail])
        ++tail;

    // Removal finishes before insertion begins, because Qt expects the row count to match each
    // announced step. The list in between holds the common head and tail.
    if (oldSize - head - tail > 0) {
        beginRemoveRows({}, int(head), int(oldSize - tail - 1));
        m_items.remove(head, oldSize - head - tail);
        m_ids.remove(head, oldSize - head - tail);
        endRemoveRows();
    }
    if (newSize - head - tail > 0) {
        beginInsertRows({}, int(head), int(newSize - tail - 1));
        // The whole list is assigned, not just the new rows, as kept rows may have changed values
        // too. The row count still grows by exactly the announced range.
        m_items = next;
        m_ids = ids;
        endInsertRows();
    } else {
        // No new ids, but the kept rows still take their new values.
        m_items = next;
        m_ids = ids;
    }
    m_bottomCount = int(models.bottomItems.size());
    // Encoded images of items that have left the list are released here; nothing else empties this
    // cache.
    for (auto it = m_pendingImages.begin(); it != m_pendingImages.end();)
        it = m_ids.contains(it.key()) ? std::next(it) : m_pendingImages.erase(it);
    // Kept rows may carry new values (edits, reactions, neighbours).
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
    Q_EMIT itemsChanged();
}

// Names and avatars come from the room, so another lookup makes the shown ones out of date.
void ChatMessagesListModel::setRoomLookup(RoomLookup lookup)
{
    m_roomLookup = std::move(lookup);
    membersChanged();
}

void ChatMessagesListModel::setRoom(const matrix::Room *room)
{
    // The lookup returns this same pointer each time, so the room must stay alive until another
    // one is set. Null leaves the model without a room.
    setRoomLookup(room ? RoomLookup([room] { return room; }) : RoomLookup());
}

void ChatMessagesListModel::membersChanged()
{
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1),
                           {BodyRole, SenderNameRole, AvatarUrlRole, PendingRole});
}

void ChatMessagesListModel::setPinnedEventIds(QStringList ids)
{
    // Room refreshes come with many syncs, mostly with the same pins; an equal list must not make
    // the view reread its rows.
    if (ids == m_pinned)
        return;
    m_pinned = std::move(ids);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {IsPinnedRole});
}

void ChatMessagesListModel::setMediaEndpoints(std::optional<matrix::MediaEndpoints> media)
{
    // Without endpoints no avatar address can be built, so setting none empties the avatars and a
    // later answer fills them in.
    m_media = std::move(media);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {AvatarUrlRole});
}

void ChatMessagesListModel::setReceipts(RoomReceipts receipts)
{
    m_receipts = std::move(receipts);
    // Pending rows carry their read state inside their facts, so that role is announced along with
    // the plain read mark.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {HasBeenReadRole, PendingRole});
}

// The threads the user has replied in, each root once. The binding asks the room for receipts by
// these roots, so a thread known only from other members' replies brings none.
QStringList ChatMessagesListModel::ownThreadRoots() const
{
    QStringList roots;
    for (const auto &item : m_items) {
        const auto *message = std::get_if<ChatMessageUiModel>(&item);
        if (!message || message->event->sender != m_userId)
            continue;
        // The relation is read from the event as first sent, because an edit's own relation points
        // to the message it replaces and not to the thread.
        if (MatrixEventExtension::relationshipType(*message->event) != QLatin1String("m.thread"))
            continue;
        if (const auto root = MatrixEventExtension::relationshipEventId(*message->event); root && !roots.contains(*root))
            roots << *root;
    }
    return roots;
}

// Without a room the bare user id stands in, so the name is not left blank.
QString ChatMessagesListModel::memberName(const QString &userId) const
{
    const matrix::Room *current = room();
    return current ? current->memberDisplayName(userId) : userId;
}

// Empty when the room, the endpoints, the member or the avatar is missing, and the view then falls
// back to initials. The thumbnail is asked for as a square of `size`.
QString ChatMessagesListModel::memberAvatarUrl(const QString &userId, int size) const
{
    const matrix::Room *current = room();
    if (!current || !m_media)
        return QString();
    const auto member = current->member(userId);
    if (!member || member->avatarUrl.isEmpty())
        return QString();
    return MatrixUriExt::getThumbnailUriV1(QUrl(member->avatarUrl), *m_media, size, size).toString();
}

int ChatMessagesListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: Qt asks for the children of a row with a valid parent, and there are none.
    return parent.isValid() ? 0 : int(m_items.size());
}

// Each role is worked out when asked, from the row's item and its shown event. That event is null
// for a title and for a pending message before its echo, so the roles that use it must handle
// null.
QVariant ChatMessagesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const int row = index.row();
    const ChatUiModel &item = m_items[row];
    // False beyond either end of the list and for items without a sender, so a date title breaks a
    // run of messages from one person.
    const auto sameSender = [&](int other) {
        if (other < 0 || other >= m_items.size())
            return false;
        const auto mine = itemSenderId(item);
        const auto theirs = itemSenderId(m_items[other]);
        return mine && theirs && *mine == *theirs;
    };
    const matrix::MatrixEvent *event = shownEvent(item);
    switch (role) {
    case KindRole:
        return kindOf(item);
    case ItemIdRole:
        return m_ids[row];
    case EventIdRole:
        return itemEventId(item).value_or(QString());
    case SenderIdRole:
        return itemSenderId(item).value_or(QString());
    case IsOtherRole:
        // An item without a sender compares as an empty id, so once a user is set it counts as
        // another's.
        return itemSenderId(item).value_or(QString()) != m_userId;
    case BodyRole:
        if (const auto *title = std::get_if<ChatSectionTitleUiModel>(&item))
            return title->dateText();
        // Before the echo there is no event to word, so the text the user typed is shown; a file
        // sent without text gives an empty string.
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item); pending && !event)
            return dataOf(*pending->processingMessage).text.value_or(QString());
        // Handled apart because the line needs both the old and the new pinned list, to tell
        // pinning from unpinning.
        if (event && std::holds_alternative<ChatSystemMessageUiModel>(item) &&
            event->type == QLatin1String("m.room.pinned_events")) {
            return ChatMessageUtils::pinnedText(*event, m_userId,
                                                MatrixQueltLocalizations::memberDisplayName(room(), event->sender));
        }
        return event ? MatrixQueltLocalizations::eventBody(*event, room(), m_userId) : QString();
    case TimeRole:
        // A message still on its way shows its local date; once the echo is there the server's
        // time takes over. A title gives an invalid time.
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item); pending && !event)
            return dataOf(*pending->processingMessage).date;
        return event ? QDateTime::fromMSecsSinceEpoch(event->originServerTs) : QDateTime();
    case IsEditedRole:
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
            return message->isEdited;
        return false;
    case StatusRole: {
        // Only a pending message can be on its way or refused. Other rows report 1, the number
        // menuFacts reads as sent.
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item))
            return ChatMessageProcessing::status(*pending->processingMessage);
        return 1;
    }
    case SameSenderAboveRole:
        // Rows count upwards, so the neighbour above is the next row and the one below is the
        // previous row.
        return sameSender(row + 1);
    case SameSenderBelowRole:
        return sameSender(row - 1);
    case InTopPartRole:
        // With 3 bottom items, rows 0 to 2 belong to the bottom part and row 3 begins the top
        // part.
        return row >= m_bottomCount;
    case SenderNameRole:
        // Before its echo a pending message is simply the user's.
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item); pending && !event)
            return S().you();
        return memberName(itemSenderId(item).value_or(QString()));
    case AvatarUrlRole:
        return memberAvatarUrl(itemSenderId(item).value_or(QString()), 144);
    case ContentRole:
        // The display event already carries an edit's new content.
        if (!event)
            return QVariantMap();
        // The sender's name is passed along because an emote's text begins with it.
        return ChatMessageUtils::shownContent(event->content, memberName(event->sender)).toVariantMap();
    case PendingRole:
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item))
            return ChatMessageProcessing::facts(*pending, room(), m_userId, m_receipts);
        // Nothing for the view to convert for the other items.
        return QVariant();
    case BubbleKindRole:
        return bubbleKindOf(item);
    case HasThreadRole:
        // Counts just the replies the list itself carries; those an item loaded through its
        // relation object do not show here.
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
            return !message->hideThread && !message->threadEvents.isEmpty();
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item))
            return !pending->hideThread && !pending->threadEvents.isEmpty();
        return false;
    case TransactionIdRole:
        // Read from the event as first sent, not from the display event, which after an edit may
        // be another one.
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item); message && message->event)
            return message->event->transactionId;
        return QString();
    case IsPinnedRole:
        // The empty check spares the comparison in rooms without pins.
        return event && !m_pinned.isEmpty() && MatrixEventExtension::isPinned(*event, m_pinned);
    case HasBeenReadRole:
        // A message shows the mark only when the user sent it, and it is the display event that
        // the receipts are compared with. A pending message needs its echo first, as receipts
        // refer to events.
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
            return message->event->sender == m_userId &&
                   MatrixEventExtension::hasBeenReadByOthers(message->displayEvent(), m_userId, m_receipts);
        if (std::holds_alternative<ChatProcessingMessageUiModel>(item))
            return event && MatrixEventExtension::hasBeenReadByOthers(*event, m_userId, m_receipts);
        return false;
    default:
        return {};
    }
}

// These strings are the names the view's delegates use. A new role needs its entry here as well as
// its case in data, or the view cannot reach it by name.
QHash<int, QByteArray> ChatMessagesListModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {ItemIdRole, "itemId"},
        {EventIdRole, "eventId"},
        {SenderIdRole, "senderId"},
        {IsOtherRole, "isOther"},
        {BodyRole, "body"},
        {TimeRole, "time"},
        {IsEditedRole, "isEdited"},
        {StatusRole, "status"},
        {SameSenderAboveRole, "sameSenderAbove"},
        {SameSenderBelowRole, "sameSenderBelow"},
        {InTopPartRole, "inTopPart"},
        {HasBeenReadRole, "hasBeenRead"},
        {SenderNameRole, "senderName"},
        {AvatarUrlRole, "avatarUrl"},
        {IsPinnedRole, "isPinned"},
        {ContentRole, "content"},
        {PendingRole, "pending"},
        {TransactionIdRole, "transactionId"},
        {BubbleKindRole, "bubbleKind"},
        {HasThreadRole, "hasThread"},
    };
}

// Finds a message by id among the loaded items and returns what it shows now. An edited message is
// found by its first event's id, yet the event returned carries the edit's content. No value means
// the event is not in the list.
std::optional<matrix::MatrixEvent> ChatMessagesListModel::loadedDisplayEvent(const QString &eventId) const
{
    if (eventId.isEmpty())
        return std::nullopt;
    for (const auto &item : m_items) {
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item)) {
            if (message->event->eventId == eventId)
                return message->displayEvent();
        } else if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
            const auto *complete = std::get_if<ProcessingMessageComplete>(pending->processingMessage.get());
            // Either id matches, since the event in the timeline and the one on display can differ
            // after an edit.
            if (complete && (complete->timelineEvent.eventId == eventId || complete->displayEvent.eventId == eventId))
                return complete->displayEvent;
        }
    }
    return std::nullopt;
}

QString ChatMessagesListModel::mediaThumbnail(const QString &mxcUri, int size) const
{
    // Other schemes are turned away, so a message cannot make the view load an address outside the
    // Matrix media store.
    if (!m_media || !mxcUri.startsWith(QLatin1String("mxc://")))
        return QString();
    return MatrixUriExt::getThumbnailUriV1(QUrl(mxcUri), *m_media, size, size).toString();
}

QString ChatMessagesListModel::avatarThumbnail(const QString &userId, int size) const
{
    return memberAvatarUrl(userId, size);
}

QString ChatMessagesListModel::roomId() const
{
    // The id given explicitly wins, so it is known even while the client has no such room yet.
    if (!m_roomId.isEmpty())
        return m_roomId;
    const matrix::Room *current = room();
    return current ? current->id() : QString();
}

// The source stays the caller's and must outlive its use here. When the binding replaces its
// cache, it calls this again in the same step.
void ChatMessagesListModel::setEventSource(IRoomEventSource *source, IEventDecryption *decryption)
{
    m_eventSource = source;
    m_decryption = decryption;
}

// Builds the thread line under a message: avatars, reply count and newest text. Replies the item
// loaded itself come before those the list carries, and without any the map is empty, so the view
// has nothing to draw.
QVariantMap ChatMessagesListModel::threadSummary(int row, QObject *relations) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    QList<matrix::MatrixEvent> events;
    std::optional<QString> nextBatch;
    if (const auto *own = qobject_cast<ChatMessageItemRelations *>(relations)) {
        events = own->threadEvents();
        // A batch token means the server has more replies than were loaded; the count text is told
        // so below.
        nextBatch = own->threadNextBatch();
    } else {
        const ChatUiModel &item = m_items[row];
        const QList<SharedEvent> *given = nullptr;
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item)) {
            // The list's replies are passed over when the item hides its thread, and the summary
            // then comes out empty.
            if (!message->hideThread)
                given = &message->threadEvents;
        } else if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
            if (!pending->hideThread)
                given = &pending->threadEvents;
        }
        if (given) {
            for (const auto &event : *given)
                events << *event;
        }
    }
    // Must stay ahead of events.first() below, which needs at least one event.
    if (events.isEmpty())
        return {};
    const matrix::Room *current = room();
    const auto info = ChatMessageThreadSummary::info(
        events, m_userId, m_receipts, m_permalinkBase, [this, current](const QString &senderId) {
            return ChatMessageThreadSummary::Avatar{senderId,
                                                    MatrixQueltLocalizations::memberDisplayName(current, senderId),
                                                    avatarThumbnail(senderId, 72)};
        });
    QVariantList avatars;
    for (const auto &avatar : info.avatars) {
        avatars << QVariantMap{{QStringLiteral("senderId"), avatar.senderId},
                               {QStringLiteral("senderName"), avatar.senderName},
                               {QStringLiteral("avatarUrl"), avatar.avatarUrl}};
    }
    // The first event is taken as the newest, so the replies must arrive newest first. Its
    // markdown marks are stripped, as this is a one-line preview.
    const QString newest =
        ChatMessageReplyRules::withoutMarkdown(MatrixQueltLocalizations::eventBody(events.first(), current, m_userId));
    return {{QStringLiteral("avatars"), avatars},
            {QStringLiteral("mention"), info.mention},
            {QStringLiteral("stackWidth"), info.stackWidth},
            {QStringLiteral("count"), ChatMessageThreadSummary::countText(events.size(), nextBatch.has_value())},
            {QStringLiteral("text"), newest}};
}

// Gives the picture of a message being sent as a "data:" address, so it shows before the server
// has it. The result is kept per item because the view may ask often and encoding is costly:
// base64 turns 3 MB into 4 MB of text. Empty answers are not kept, so a later call can still
// succeed.
QString ChatMessagesListModel::pendingImageSource(const QString &itemId) const
{
    if (const auto known = m_pendingImages.constFind(itemId); known != m_pendingImages.cend())
        return *known;
    const int row = rowOfItem(itemId);
    if (row < 0)
        return {};
    const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&m_items[row]);
    if (!pending)
        return {};
    const ProcessingMessageData &data = dataOf(*pending->processingMessage);
    if (!data.file || ChatMessageProcessing::kind(data) != QLatin1String("image"))
        return {};
    const BaseFile &file = baseOf(*data.file);
    // A thumbnail with bytes is preferred for its size; one without bytes is ignored and the full
    // file used. The type must come from the same source as the bytes.
    const bool thumbnail = file.thumbnail && !file.thumbnail->bytes.isEmpty();
    const QByteArray &bytes = thumbnail ? file.thumbnail->bytes : file.bytes;
    const QString mime = thumbnail ? file.thumbnail->mimeType : file.mimeType;
    if (bytes.isEmpty())
        return {};
    const QString source = QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
    m_pendingImages.insert(itemId, source);
    return source;
}

// Shared ownership matters: an opening still running keeps its own hold on the opener after
// another one is set here.
void ChatMessagesListModel::setSafeFileOpener(std::shared_ptr<ISafeFileOpener> opener)
{
    m_fileOpener = std::move(opener);
}

namespace {

// These names are what the view receives as the reason of a failure. The last return serves just a
// value outside the enum.
QString errorName(SafeFileError error)
{
    switch (error) {
    case SafeFileError::NoAccount:
        return QStringLiteral("noAccount");
    case SafeFileError::CannotRead:
        return QStringLiteral("cannotRead");
    case SafeFileError::CannotWrite:
        return QStringLiteral("cannotWrite");
    case SafeFileError::NoApplication:
        return QStringLiteral("noApplication");
    }
    return QStringLiteral("cannotWrite");
}

// A free coroutine that takes its arguments by value, so they live in its own frame after the
// caller has returned and the list has changed. It holds the model weakly and reports the outcome
// through the model's signal.
QCoro::Task<> openWith(std::shared_ptr<ISafeFileOpener> opener, QPointer<ChatMessagesListModel> model, QString itemId,
                       QByteArray bytes, QString fileName)
{
    const SafeFileOpenResult result = co_await opener->openBytes(std::move(bytes), std::move(fileName));
    // The model may have been destroyed while the file was being opened; then nobody is left to
    // tell.
    if (!model)
        co_return;
    if (std::holds_alternative<SafeFileOpened>(result))
        Q_EMIT model->fileOpenFinished(itemId, QStringLiteral("opened"), QString());
    else if (std::holds_alternative<SafeFileRefused>(result))
        Q_EMIT model->fileOpenFinished(itemId, QStringLiteral("refused"), QString());
    else
        Q_EMIT model->fileOpenFinished(itemId, QStringLiteral("failed"), errorName(std::get<SafeFileFailed>(result).error));
}

} // namespace

// Opens the file of a message the user has just sent from the bytes still in memory, with no
// download. Messages without their echo, or without a file, are passed over without a signal.
void ChatMessagesListModel::openPendingFile(const QString &itemId)
{
    const int row = rowOfItem(itemId);
    if (row < 0)
        return;
    const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&m_items[row]);
    if (!pending || !std::holds_alternative<ProcessingMessageComplete>(*pending->processingMessage))
        return;
    const ProcessingMessageData &data = dataOf(*pending->processingMessage);
    if (!data.file)
        return;
    if (!m_fileOpener) {
        // With no opener set the view still gets an answer, so it does not wait for an outcome
        // that will not come.
        Q_EMIT fileOpenFinished(itemId, QStringLiteral("failed"), QStringLiteral("noApplication"));
        return;
    }
    const BaseFile &file = baseOf(*data.file);
    // The task is not awaited: a QCoro task starts at once and runs on by itself, and the result
    // comes back through fileOpenFinished. Copying the bytes is cheap, as QByteArray shares its
    // data.
    openWith(m_fileOpener, this, itemId, file.bytes, file.name);
}

} // namespace quelt
