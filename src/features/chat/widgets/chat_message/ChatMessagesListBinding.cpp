/*
 * Connects a chat list's view model, its scroll object and the Matrix client to the list model the
 * view reads. A change of the view model's items runs publish, which fills the list model and then
 * refreshes the relation objects of items on screen. Syncs of the followed room take another path:
 * they renew member names, receipts and pins and pass redactions on to those objects. The relation
 * objects refer to the cache held here, so they are deleted before it is replaced or destroyed.
 * The setters can come in any order, as each checks what is already there.
 */
#include "ChatMessagesListBinding.h"

#include "Timeline.h"

#include <algorithm>

namespace quelt {

ChatMessagesListBinding::ChatMessagesListBinding(QObject *parent) : QObject(parent) {}

// The view model may live on, so it lets go of the scroll object. The relation objects belong to
// view items and would survive this binding, hence the explicit drop while the cache still exists.
ChatMessagesListBinding::~ChatMessagesListBinding()
{
    if (m_viewModel)
        m_viewModel->setScroll(nullptr);
    dropRelations();
}

// The items' relation objects load through the cache: they go before it,
// so no load of theirs can reach a cache that is gone.
void ChatMessagesListBinding::dropRelations()
{
    // Both containers are emptied before the first delete, so whatever a deletion sets off finds
    // no half-deleted entries here. Pointers already null are harmless to delete.
    const auto living = m_madeRelations;
    m_madeRelations.clear();
    m_relations.clear();
    for (const auto &relations : living)
        delete relations.data();
}

void ChatMessagesListBinding::setViewModel(ChatMessagesListWidgetModel *viewModel, QString userId)
{
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    // Set before publish, so the new rows are judged against the right user from the start.
    m_listModel.setUserId(userId);
    if (!viewModel)
        return;
    connect(viewModel, &ChatMessagesListWidgetModel::uiModelsStateChanged, this, &ChatMessagesListBinding::publish);
    connect(viewModel, &ChatMessagesListWidgetModel::loadStateChanged, this, &ChatMessagesListBinding::stateChanged);
    connect(viewModel, &ChatMessagesListWidgetModel::btnResetStateChanged, this,
            &ChatMessagesListBinding::stateChanged);
    // The scroll object may have arrived before the view model; setScroll covers the opposite
    // order.
    if (m_scroll)
        viewModel->setScroll(m_scroll);
    // The signals report later changes only, so what the view model already holds is published
    // once by hand.
    publish();
}

namespace {

// Events are copied out of the item, because the list model replaces its items on the next publish
// while the relations live on. The live-end flag is left for itemCreated to fill in.
std::optional<ChatMessageItemRelations::Inputs> relationInputs(const ChatUiModel &item)
{
    const auto *message = std::get_if<ChatMessageUiModel>(&item);
    if (!message)
        return std::nullopt;
    QList<matrix::MatrixEvent> threadEvents;
    threadEvents.reserve(message->threadEvents.size());
    for (const auto &event : message->threadEvents)
        threadEvents << *event;
    return ChatMessageItemRelations::Inputs{.displayEvent = message->displayEvent(),
                                            .firstSentEvent = *message->event,
                                            .reactions = message->reactions,
                                            .threadEvents = std::move(threadEvents),
                                            .isThreadRoot = message->isThreadRoot,
                                            .hideThread = message->hideThread};
}

} // namespace

void ChatMessagesListBinding::setRelationSource(IRoomEventSource *source, IEventDecryption *decryption)
{
    // The living objects hold a reference to the old cache, which the next line destroys.
    dropRelations();
    m_relationCache = source ? std::make_unique<MessageRelationsCache>(*source) : nullptr;
    m_decryption = decryption;
    // Quoted messages missing from the list are looked up through the same cache.
    m_listModel.setEventSource(m_relationCache.get(), decryption);
}

void ChatMessagesListBinding::goToEvent(const QString &eventId)
{
    if (m_viewModel && !eventId.isEmpty())
        m_viewModel->goToEvent(eventId);
}

// Gives a message row its relation object, owned by `owner`, and starts its loading. A row that
// has left the list, or is not a message, gets null.
QObject *ChatMessagesListBinding::itemCreated(const QString &itemId, QObject *owner)
{
    if (!m_relationCache || !owner)
        return nullptr;
    const int row = m_listModel.rowOfItem(itemId);
    if (row < 0)
        return nullptr;
    auto inputs = relationInputs(m_listModel.item(row));
    if (!inputs)
        return nullptr;
    // True only when the window reaches the newest events; without a view model or timeline it is
    // false, and no walk forward starts below either.
    inputs->heldToLiveEnd = m_viewModel && m_viewModel->timeline() && !m_viewModel->isCanRequestFuture();
    // Away from the live end, the events after the window answer the
    // items' relations: one walk for the list instead of requests per item.
    if (!inputs->heldToLiveEnd && m_viewModel && m_viewModel->timeline()) {
        if (const auto token = m_viewModel->timeline()->futureToken())
            m_relationCache->followFrom(m_viewModel->timeline()->roomId(), *token);
    }
    auto *relations = new ChatMessageItemRelations(std::move(*inputs), *m_relationCache, m_decryption, owner);
    // A second object for the same item takes over the entry. The older one stays in
    // m_madeRelations, so dropRelations can still delete it before the cache goes.
    m_relations.insert(itemId, relations);
    // Objects that died with their owners leave null pointers; clearing them here keeps the list
    // from growing as the user scrolls.
    m_madeRelations.removeAll(nullptr);
    m_madeRelations << relations;
    relations->sync();
    return relations;
}

void ChatMessagesListBinding::itemReleased(QObject *relations)
{
    auto *made = qobject_cast<ChatMessageItemRelations *>(relations);
    if (!made)
        return;
    // Searched by object, not by item id: the id may already lead to a newer object, whose entry
    // must stay.
    for (auto it = m_relations.begin(); it != m_relations.end();) {
        if (it.value() == made)
            it = m_relations.erase(it);
        else
            ++it;
    }
    // Until the deletion runs, the object remains in m_madeRelations. Should dropRelations delete
    // it first, Qt discards the pending request.
    made->deleteLater();
}

ChatMessageItemRelations *ChatMessagesListBinding::relationsOf(const QString &itemId) const
{
    return m_relations.value(itemId);
}

void ChatMessagesListBinding::followRoom(matrix::MatrixClient *client, const QString &roomId)
{
    disconnect(m_syncConnection);
    m_client = client;
    m_roomId = roomId;
    m_listModel.setRoomId(roomId);
    // The room is looked up by id at each use and the client is held weakly, so the model gets
    // null once the client is gone instead of a stale pointer.
    m_listModel.setRoomLookup([client = QPointer<matrix::MatrixClient>(client), roomId]() -> const matrix::Room * {
        return client ? client->room(roomId) : nullptr;
    });
    if (client) {
        m_syncConnection = connect(client, &matrix::MatrixClient::synced, this, [this](const matrix::SyncUpdate &update) {
            if (!update.sync)
                return;
            for (const auto &room : update.sync->joined) {
                if (room.roomId != m_roomId)
                    continue;
                // A member change can arrive in the state block or as a timeline event, so both
                // are searched.
                const auto isMember = [](const matrix::MatrixEvent &e) { return e.type == QLatin1String("m.room.member"); };
                const bool members = std::any_of(room.state.cbegin(), room.state.cend(), isMember) ||
                                     std::any_of(room.timeline.cbegin(), room.timeline.cend(), isMember);
                if (members)
                    m_listModel.membersChanged();
                // A timeline event can change the pins, so new events refresh the room state as
                // much as receipts do. A sync bringing none of these leaves the rows alone.
                if (members || !room.receipts.isEmpty() || !room.timeline.isEmpty() || !room.state.isEmpty())
                    refreshRoomState();
                // A redacted reaction or thread reply leaves the items that
                // loaded it, and the list's cache.
                for (const auto &event : room.timeline) {
                    if (event.type != QLatin1String("m.room.redaction"))
                        continue;
                    const QString redacted = event.redacts();
                    if (redacted.isEmpty())
                        continue;
                    if (m_relationCache)
                        m_relationCache->dropRelated(redacted);
                    for (const auto &relations : std::as_const(m_relations))
                        if (relations)
                            relations->onRedacted(redacted);
                }
                return;
            }
        });
    }
    refreshRoomState();
    // Endpoints of the previous client are cleared at once, so no avatar address is built from
    // them while the new answer is awaited.
    m_listModel.setMediaEndpoints(std::nullopt);
    if (client)
        loadMediaEndpoints(this, client);
}

// Avatars wait for the server's answer on its media paths, so a server
// without authenticated media is never asked for them.
QCoro::Task<> ChatMessagesListBinding::loadMediaEndpoints(QPointer<ChatMessagesListBinding> self,
                                                         QPointer<matrix::MatrixClient> client)
{
    std::optional<matrix::MediaEndpoints> media;
    try {
        media = co_await client->mediaEndpoints();
    } catch (const std::exception &) {
        co_return; // no avatars; initials stand for them
    }
    // The binding may be gone or follow another client by the time the answer comes; a late answer
    // from a former client is dropped.
    if (self && self->m_client == client)
        self->m_listModel.setMediaEndpoints(media);
}

void ChatMessagesListBinding::refreshRoomState()
{
    const matrix::Room *room = m_client ? m_client->room(m_roomId) : nullptr;
    // Without a room, old receipts and pins must not linger on the rows, so both are emptied.
    if (!room) {
        m_listModel.setReceipts({});
        m_listModel.setPinnedEventIds({});
        return;
    }
    m_listModel.setPinnedEventIds(room->pinnedEventIds());
    const auto recordOf = [](const QHash<QString, matrix::Room::ReceiptInfo> &receipts) {
        ReceiptRecord record;
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            record.insert(it.key(), LatestReceipt{it->eventId, it->ts});
        return record;
    };
    RoomReceipts receipts;
    receipts.global = recordOf(room->receipts(matrix::Room::kGlobalReceipts));
    // Left unset when the room has no receipts for the main timeline, which the model can tell
    // apart from a record that is there.
    const auto main = room->receipts(QStringLiteral("main"));
    if (!main.isEmpty())
        receipts.mainTimeline = recordOf(main);
    // Receipts inside a thread are kept under its root's id, so they are fetched per root, and
    // just for threads the user has written in.
    for (const QString &root : m_listModel.ownThreadRoots()) {
        const auto thread = room->receipts(root);
        if (!thread.isEmpty())
            receipts.threads.insert(root, recordOf(thread));
    }
    m_listModel.setReceipts(std::move(receipts));
}

void ChatMessagesListBinding::setScroll(ChatMessagesListScroll *scroll)
{
    if (scroll == m_scroll)
        return;
    disconnect(m_offsetConnection);
    m_scroll = scroll;
    if (m_viewModel)
        m_viewModel->setScroll(scroll);
    if (scroll) {
        // The view model is looked up when the offset changes, so this connection stays right
        // after setViewModel swaps it.
        m_offsetConnection = connect(scroll, &ChatMessagesListScroll::offsetChanged, this, [this] {
            if (m_viewModel)
                m_viewModel->onScrollChanged();
        });
    }
    Q_EMIT scrollChanged();
}

QString ChatMessagesListBinding::loadState() const
{
    if (!m_viewModel)
        return QStringLiteral("all");
    switch (m_viewModel->loadState()) {
    case ChatMessagesListWidgetModel::LoadState::none:
        return QStringLiteral("none");
    case ChatMessagesListWidgetModel::LoadState::prev:
        return QStringLiteral("prev");
    case ChatMessagesListWidgetModel::LoadState::next:
        return QStringLiteral("next");
    case ChatMessagesListWidgetModel::LoadState::all:
        return QStringLiteral("all");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("none");
}

QString ChatMessagesListBinding::growInItemId() const
{
    if (!m_viewModel || !m_viewModel->uiModelsState())
        return {};
    const auto &animation = m_viewModel->uiModelsState()->newEventAnimation;
    // Once the animation has played the id reads as empty, so an item created again later does not
    // grow in a second time.
    return animation.isAnimated ? QString() : animation.id.value_or(QString());
}

void ChatMessagesListBinding::reportHeight(const QString &itemId, double height)
{
    if (m_viewModel)
        m_viewModel->heights().setElementHeight(itemId, height);
}

void ChatMessagesListBinding::pressGoEnd()
{
    if (m_viewModel)
        m_viewModel->onPressReset();
}

void ChatMessagesListBinding::markNewEventAnimated()
{
    if (m_viewModel)
        m_viewModel->setNewEventAnimated();
    // This is also the notify signal of growInItemId, so the view reads that property again.
    Q_EMIT stateChanged();
}

// The list model is filled first because the loop below finds rows in the new list. An entry goes
// when its object died or its item left the list; the object itself is left to its owner.
// stateChanged comes last, so the view reads its states together with the new rows.
void ChatMessagesListBinding::publish()
{
    if (m_viewModel && m_viewModel->uiModelsState())
        m_listModel.setItems(*m_viewModel->uiModelsState());
    // Living items take the rebuilt inputs; they ask the server nothing.
    for (auto it = m_relations.begin(); it != m_relations.end();) {
        const int row = it.value() ? m_listModel.rowOfItem(it.key()) : -1;
        if (row < 0) {
            it = m_relations.erase(it);
            continue;
        }
        if (auto inputs = relationInputs(m_listModel.item(row)))
            it.value()->update(std::move(*inputs));
        ++it;
    }
    Q_EMIT stateChanged();
}

} // namespace quelt
