/*
 * Drives the conversation of one room or thread: it gathers the services, builds the timeline,
 * message list, composer and message actions, wires them together, then finds the room and opens
 * its timeline. open() runs build() before findRoom(); a found room goes to roomFound(), which
 * reads the header and subscribes to the client, so that later syncs refresh it. The phase passes
 * through opening to live, or ends at notFound. Coroutines that need the model after a wait hold
 * it by QPointer and look again. close() ends the work and is also run by the destructor.
 */
#include "ConversationModel.h"

#include "ChatMessageActions.h"
#include "ChatMessagesListBinding.h"
#include "ChatMessagesListScroll.h"
#include "ChatMessagesListWidgetModel.h"
#include "ChatMuteRepository.h"
#include "ChatSendingManager.h"
#include "ClientMessageListRoom.h"
#include "ClientMessageServices.h"
#include "ClientRoomEventSource.h"
#include "ClientTimelineSource.h"
#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "IMediaStorage.h"
#include "ISafeFileOpener.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixEventExtension.h"
#include "MatrixException.h"
#include "MatrixUriExt.h"
#include "MessageDecryptRepository.h"
#include "MessageInputController.h"
#include "IChatWalletSend.h"
#include "NextSignal.h"
#include "OnlineMembers.h"
#include "IPinnedRoom.h"
#include "ResolverScope.h"
#include "Room.h"
#include "TimelineController.h"
#include "TimelineReadAhead.h"

#include <QCoroSignal>
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcConversation, "quelt.chat.conversation")

namespace quelt::chat {

namespace {

using namespace std::chrono_literals;

class ClientPresenceSource final : public IPresenceSource {
public:
    explicit ClientPresenceSource(matrix::MatrixClient &client) : m_client(&client) {}
    std::optional<matrix::PresenceInfo> cached(const QString &userId) const override
    {
        return m_client ? m_client->cachedPresence(userId) : std::nullopt;
    }
    QCoro::Task<matrix::PresenceInfo> fetch(QString userId) override
    {
        co_return co_await askPresence(m_client, std::move(userId));
    }

private:
    QPointer<matrix::MatrixClient> m_client;
};

// "Save as..." through the window's save dialog, which the media picker serves.
class PickerSaveFileDialog final : public ISaveFileDialog {
public:
    explicit PickerSaveFileDialog(std::shared_ptr<IMediaPicker> picker) : m_picker(std::move(picker)) {}
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) override
    {
        // The picker is held by this frame: the dialog may outlive the screen.
        const std::shared_ptr<IMediaPicker> picker = m_picker;
        co_return co_await picker->pickSaveFile(std::move(title), std::move(suggestedName));
    }

private:
    std::shared_ptr<IMediaPicker> m_picker;
};

// A room as the screens open it: joined or invited rooms among the client's
// rooms; a left room only from the archive step.
matrix::Room *openRoom(matrix::MatrixClient &client, const QString &roomId, bool archive)
{
    matrix::Room *room = client.room(roomId);
    if (!room)
        return nullptr;
    // A room counts as left when its membership is leave or ban, and it is returned only when that
    // matches what was asked. A banned room gives null with archive false and the room with
    // archive true; a joined or invited one the reverse.
    const bool left = room->membership() == QLatin1String("leave") || room->membership() == QLatin1String("ban");
    return left == archive ? room : nullptr;
}

// Whether the sync edits or redacts one of the pinned messages (the
// relation stays readable in encrypted events too).
bool touchesPinned(const matrix::SyncUpdate &update, const QString &roomId, const QStringList &pinned)
{
    if (!update.sync || pinned.isEmpty())
        return false;
    for (const auto &room : update.sync->joined) {
        if (room.roomId != roomId)
            continue;
        // The relation's type is not looked at, so a reaction to a pinned message answers true
        // just as an edit does. A redaction names its target through redacts() instead and is
        // checked separately.
        for (const auto &event : room.timeline) {
            const QString related =
                event.content.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("event_id")).toString();
            const QString redacted = event.type == QLatin1String("m.room.redaction") ? event.redacts() : QString();
            if ((!related.isEmpty() && pinned.contains(related)) || (!redacted.isEmpty() && pinned.contains(redacted)))
                return true;
        }
    }
    return false;
}

} // namespace

ConversationModel::ConversationModel(QObject *parent) : QObject(parent) {}

ConversationModel::~ConversationModel() { close(); }

// Belongs before open(): findRoom() is given a copy of the flag, and build() reads it once to
// decide whether the composer offers mentions and reports typing.
void ConversationModel::setSavedMessages(bool saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    emit openedChanged();
}

void ConversationModel::setReadonly(bool readonly)
{
    if (m_readonly == readonly)
        return;
    m_readonly = readonly;
    emit openedChanged();
}

void ConversationModel::setAttachmentsEnabled(bool enabled)
{
    // Once the composer exists the flag is frozen, because build() copies it into the composer's
    // options; a later change would leave this property and the composer disagreeing. Mentions
    // follow the same rule.
    if (m_attachmentsEnabled == enabled || m_composer)
        return;
    m_attachmentsEnabled = enabled;
    emit openedChanged();
}

void ConversationModel::setMentionsEnabled(bool enabled)
{
    if (m_mentionsEnabled == enabled || m_composer)
        return;
    m_mentionsEnabled = enabled;
    emit openedChanged();
}

// Names the services that the conversation does not have, in a fixed order. The wallet and the
// read-ahead are left out of the list: a conversation can be opened without either.
QStringList ConversationModel::missingServices() const
{
    QStringList missing;
    const auto need = [&missing](bool present, const char *name) {
        if (!present)
            missing << QString::fromLatin1(name);
    };
    need(m_services.client, "client");
    need(bool(m_services.sending), "sending");
    need(bool(m_services.decrypt), "decrypt");
    need(bool(m_services.decryptor), "decryptor");
    need(bool(m_services.mute), "mute");
    need(bool(m_services.media), "media");
    need(bool(m_services.presence), "presence");
    // What the list's own parts were handed, not only what this model holds.
    need(m_actions && m_actions->services().saveDialog, "saveDialog");
    need(m_binding && m_binding->listModel()->safeFileOpener(), "fileOpener");
    return missing;
}

QString ConversationModel::phase() const
{
    switch (m_phase) {
    case Phase::searching:
        return QStringLiteral("searching");
    case Phase::notFound:
        return QStringLiteral("notFound");
    case Phase::opening:
        return QStringLiteral("opening");
    case Phase::live:
        break;
    }
    return QStringLiteral("live");
}

QString ConversationModel::userId() const
{
    return m_services.client ? m_services.client->userId() : QString();
}

bool ConversationModel::serverUnreachable() const
{
    return m_services.client && m_services.client->isServerUnreachable();
}

QObject *ConversationModel::listObject() const { return m_list.get(); }

PinnedRoomHandle *ConversationModel::pinnedSource() const { return m_pinnedSource; }

void ConversationModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void ConversationModel::setThread(std::shared_ptr<const matrix::MatrixEvent> displayEvent,
                                  std::shared_ptr<const matrix::MatrixEvent> threadEvent, bool sendsTyping)
{
    // A thread has to be chosen before open(), since build() reads it for the list, the composer
    // and the timeline source; with a client already set the call is ignored. A null thread event
    // is ignored too, and without a display event the thread event serves as both.
    if (m_services.client || !threadEvent)
        return;
    m_threadEvent = std::move(threadEvent);
    m_threadDisplay = displayEvent ? std::move(displayEvent) : m_threadEvent;
    m_threadSendsTyping = sendsTyping;
}

std::optional<QString> ConversationModel::threadId() const
{
    if (!m_threadEvent)
        return std::nullopt;
    return m_threadEvent->eventId;
}

// Gathers the services from the nearest resolver and hands them to the other open(). Only the
// Matrix client is required; the other services may stay null. True means that the search for the
// room has begun, not that the room exists.
bool ConversationModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_services.client || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    Services services;
    services.client = matrix->client();
    services.sending = resolver->resolveOrNull<ChatSendingManager>();
    if (const auto decrypt = resolver->resolveOrNull<MessageDecryptRepository>()) {
        services.decrypt = std::make_shared<RepositoryDecryptRequests>(decrypt);
        services.decryptor = std::make_shared<RepositoryMessageDecryptor>(decrypt);
    }
    services.mute = resolver->resolveOrNull<IChatMuteRepository>();
    services.media = resolver->resolveOrNull<IMediaStorage>();
    services.walletSend = resolver->resolveOrNull<IChatWalletSend>();
    if (const auto mediaManager = resolver->resolveOrNull<IMediaManager>())
        if (auto picker = mediaManager->picker())
            services.saveDialog = std::make_shared<PickerSaveFileDialog>(std::move(picker));
    services.fileOpener = resolver->resolveOrNull<ISafeFileOpener>();
    services.readAhead = resolver->resolveOrNull<TimelineReadAhead>();
    open(std::move(services), roomId);
    return true;
}

void ConversationModel::open(Services services, const QString &roomId)
{
    if (m_services.client || !services.client)
        return;
    m_services = std::move(services);
    if (!m_services.presence)
        m_services.presence = std::make_shared<ClientPresenceSource>(*m_services.client);
    m_roomId = roomId;
    // The parts are built before openedChanged is emitted, so whoever reacts to it finds the list
    // in place, and before findRoom(), which needs the timeline as soon as the room is known.
    build();
    emit openedChanged();
    m_unreachableConnection = connect(m_services.client, &matrix::MatrixClient::serverUnreachableChanged, this,
                                      &ConversationModel::serverUnreachableChanged);
    // What the client already holds fills the bar at once.
    if (const matrix::Room *known = m_services.client->room(m_roomId)) {
        readHeader(*known);
        emit headerChanged();
    }
    // QCoro tasks start at once, so when the client already has the joined room this call reaches
    // roomFound() and starts opening the timeline before open() returns.
    findRoom(this, m_services.client, m_roomId, m_saved);
}

// Makes the parts in the order they need each other. The list, binding and actions are given raw
// pointers to objects that this model or its services hold, so m_services and the members set here
// have to outlive their use.
void ConversationModel::build()
{
    matrix::MatrixClient &client = *m_services.client;
    // A thread's view reads its own page; the room's page read ahead is
    // the room's conversation's.
    m_timeline = std::make_unique<TimelineController>(
        std::make_shared<ClientTimelineSource>(client, m_threadEvent ? nullptr : m_services.readAhead));
    m_listRoom = std::make_unique<ClientMessageListRoom>(client);
    ChatMessagesListWidgetModel::Services list;
    list.ownUserId = client.userId();
    list.sending = m_services.sending.get();
    list.decrypt = m_services.decrypt.get();
    list.room = m_listRoom.get();
    list.media = m_services.media.get();
    ChatMessagesListWidgetModel::Options options;
    options.roomId = m_roomId;
    if (m_threadEvent) {
        options.threadEvent = *m_threadEvent;
        options.threadDisplayEvent = *m_threadDisplay;
    }
    m_list = std::make_unique<ChatMessagesListWidgetModel>(std::move(list), std::move(options));
    QPointer<TimelineController> timeline = m_timeline.get();
    m_list->setTimelinePoster([timeline](const TimeLineData &data) {
        if (timeline)
            timeline->push(data);
    });
    QPointer<ConversationModel> self(this);
    // The list asks for a fresh timeline here, around an event when it gives an id. This is
    // refused until the room is found and after closing. The thread id is passed again so that a
    // thread's view does not reopen as the whole room.
    m_list->setResetHandler([self](std::optional<QString> eventId) {
        if (self && self->m_roomKnown && !self->m_closed)
            openTimeline(self, self->m_timeline.get(), self->m_roomId, self->threadId(), std::move(eventId));
    });
    connect(m_timeline.get(), &TimelineController::timelineData, m_list.get(),
            &ChatMessagesListWidgetModel::onTimelineData);
    // The one place that turns the phase to live: the controller reports the timeline as open,
    // whichever call opened it.
    connect(m_timeline.get(), &TimelineController::timelineOpened, this, [this] { setPhase(Phase::live); });

    m_binding = std::make_unique<ChatMessagesListBinding>();
    m_binding->setViewModel(m_list.get(), client.userId());
    m_binding->followRoom(&client, m_roomId);
    m_eventSource = std::make_unique<ClientRoomEventSource>(client);
    m_binding->setRelationSource(m_eventSource.get());
    m_binding->listModel()->setSafeFileOpener(m_services.fileOpener);

    m_attachments = std::make_unique<ClientMessageAttachments>(client);
    m_failedSends = std::make_unique<ListFailedSends>(*m_list, m_services.sending.get(), m_roomId);
    m_actions = std::make_unique<ChatMessageActions>();
    m_actions->setBinding(m_binding.get());
    m_actions->setServices({.attachments = m_attachments.get(),
                            .saveDialog = m_services.saveDialog.get(),
                            .decryptor = m_services.decryptor.get(),
                            .failedSends = m_failedSends.get()});
    connect(m_actions.get(), &ChatMessageActions::replyRequested, this,
            [this](const matrix::MatrixEvent &event) { m_composer->setReplayEvent(event); });
    connect(m_actions.get(), &ChatMessageActions::editRequested, this,
            [this](const matrix::MatrixEvent &event) { m_composer->setEditEvent(event); });
    connect(m_actions.get(), &ChatMessageActions::copyRequested, this, &ConversationModel::copyText);
    // A message item is known by its shown event's id.
    connect(m_actions.get(), &ChatMessageActions::informationRequested, this,
            [this](const matrix::MatrixEvent &event) { emit informationRequested(event.eventId); });
    connect(m_list.get(), &ChatMessagesListWidgetModel::forwardRequested, this,
            [this](const matrix::MatrixEvent &event) {
                emit forwardRequested(event.roomId.isEmpty() ? m_roomId : event.roomId, event.eventId);
            });
    connect(m_actions.get(), &ChatMessageActions::threadRequested, this,
            [this](const matrix::MatrixEvent &display, const matrix::MatrixEvent &root) {
                // The signal carries no events, so both are stored before it is emitted, as copies
                // that do not depend on the events passed in by reference.
                m_requestedDisplay = std::make_shared<const matrix::MatrixEvent>(display);
                m_requestedThread = std::make_shared<const matrix::MatrixEvent>(root);
                emit threadRequested();
            });

    connect(m_actions.get(), &ChatMessageActions::donateRequested, this, [this](const matrix::MatrixEvent &event) {
        if (walletSendEnabled())
            emit donateRequested(event.eventId, event.sender);
    });

    MessageInputController::Options composer;
    composer.canAttach = m_attachmentsEnabled;
    // Offering to send money takes an enabled wallet and a recipient. Both are read once here, so
    // setMoneyRecipient() has to come before open() for the composer to offer it.
    composer.canSendMoney = walletSendEnabled() && !m_moneyRecipient.isEmpty();
    if (composer.canSendMoney)
        composer.onSendMoney = [self] {
            if (self)
                emit self->sendMoneyRequested();
        };
    composer.canMentionUsers = !m_saved && m_mentionsEnabled;
    if (m_threadEvent)
        composer.threadEvent = *m_threadEvent;
    composer.afterSend = [timeline](const QString &) {
        if (timeline)
            timeline->push(TimeLineNewMessageData{});
    };
    // Without this callback composerTextChanged() does not run, which is what keeps the notebook,
    // and a thread opened with sendsTyping false, from announcing typing as the text changes.
    if (!m_saved && m_threadSendsTyping) {
        composer.onMessageChanged = [self](const QString &text) {
            if (self)
                self->composerTextChanged(text);
        };
    }
    m_composer = std::make_unique<MessageInputController>(std::move(composer));
    if (m_threadEvent) {
        // What is sent into a thread names the thread's newest event too.
        connect(m_list.get(), &ChatMessagesListWidgetModel::uiModelsStateChanged, this, [this] {
            if (auto last = m_list->getLastEvent())
                m_composer->setLastEvent(std::move(last));
        });
    }
    m_pinnedSource = new PinnedRoomHandle(std::make_shared<ClientPinnedRoom>(client, m_services.media), m_roomId, this);
}

// Looks for the room in three steps: among the joined or invited rooms, again after each of up to
// two syncs, and last among the left ones. A room that the first sync brings ends the loop, and
// the second sync is not asked for. Arguments are taken by value, as the caller's may be gone
// after the first wait.
QCoro::Task<> ConversationModel::findRoom(QPointer<ConversationModel> self, QPointer<matrix::MatrixClient> client,
                                          QString roomId, bool saved)
{
    try {
        matrix::Room *room = openRoom(*client, roomId, false);
        // A sync that was already under way when the room was made may not
        // carry it: a second one does.
        for (int attempt = 0; attempt < 2 && !room; ++attempt) {
            co_await client->oneShotSync();
            // The sync can end while the stored rooms are still loading; looking the room up
            // before that could miss it and use up an attempt.
            if (client && !client->areRoomsLoaded())
                co_await nextSignal(client.data(), &matrix::MatrixClient::roomsLoaded);
            // The screen may have closed or the client gone during the waits, so the model and the
            // client are not used before this check.
            if (!client || !self || self->m_closed)
                co_return;
            room = openRoom(*client, roomId, false);
        }
        if (!room && client)
            room = openRoom(*client, roomId, true);
        if (!self || self->m_closed || !client)
            co_return;
        if (room && saved && room->membership() != QLatin1String("join")) {
            // The notebook is the user's own: a left one is joined again.
            try {
                co_await client->joinRoom(roomId);
            } catch (const matrix::MatrixException &error) {
                qCInfo(lcConversation) << "Joining the saved-messages room again failed:" << error.httpStatus()
                                       << error.errcode();
            } catch (...) {
                qCInfo(lcConversation) << "Joining the saved-messages room again failed";
            }
            if (!self || self->m_closed || !client)
                co_return;
            // Looked up anew, since the pointer from before the join may no longer hold. After a
            // failed join the left room is still opened if the client has it.
            room = client->room(roomId);
        }
        if (!room) {
            // The bar stays: no title and no members.
            if (!saved && !self->m_membersCount) {
                // A member count that open() read from a room the client knew stays; only an empty
                // one is settled as 0, so the bar need not wait for it.
                self->m_membersCount = 0;
                emit self->headerChanged();
            }
            self->setPhase(Phase::notFound);
            co_return;
        }
        self->roomFound(room);
    } catch (...) {
        qCWarning(lcConversation) << "Finding the conversation's room failed";
    }
}

// Starts the live part of the conversation. m_roomKnown comes first, since list resets, typing and
// muting are ignored without it. The phase turns to opening before openTimeline() is called,
// because a timeline that opens at once sets it to live, and a later opening would undo that.
void ConversationModel::roomFound(matrix::Room *room)
{
    m_roomKnown = true;
    readHeader(*room);
    emit headerChanged();
    setPhase(Phase::opening);
    m_syncConnection = connect(m_services.client, &matrix::MatrixClient::synced, this,
                               [this](const matrix::SyncUpdate &update) {
                                   // A sync that names this room re-reads the whole header; the
                                   // notebook does so at any room update. Other syncs can still
                                   // bring a changed mute setting, so that alone is checked.
                                   if (update.isRoomUpdate() && (m_saved || syncNamesRoom(update, m_roomId)))
                                       updateRoom();
                                   else
                                       readMuted();
                                   // Checked after updateRoom() has refreshed m_pinnedIds, so an
                                   // edit to a message pinned by this same sync can count.
                                   if (touchesPinned(update, m_roomId, m_pinnedIds))
                                       emit pinnedEventsChanged();
                               });
    // A member's presence reached us: the online count follows.
    m_presenceConnection = connect(m_services.client, &matrix::MatrixClient::presenceChanged, this,
                                   [this](const matrix::PresenceInfo &presence) {
                                       const matrix::Room *room = m_services.client->room(m_roomId);
                                       if (!m_saved && room && room->member(presence.userId))
                                           startOnlineCount();
                                   });
    // What the user just sent cannot be read by some members: said, not
    // left for them to find out.
    m_roomKeyConnection = connect(m_services.client, &matrix::MatrixClient::roomKeyNotShared, this,
                                  [this](const QString &roomId, const QStringList &userIds) {
                                      if (roomId == m_roomId)
                                          emit roomKeyNotShared(roomKeyNotSharedNames(userIds));
                                  });
    // The online count reads every member: the whole list, once fetched.
    connect(m_services.client, &matrix::MatrixClient::roomMembersLoaded, this, [this](const QString &roomId) {
        if (roomId == m_roomId)
            updateRoom();
    });
    updateRoom();
    openTimeline(this, m_timeline.get(), m_roomId, threadId(), std::nullopt);
}

// Builds one line of names for the user. A member without a display name, or a user the room does
// not know, appears as the id: a member called Guest and an unknown @b:host give "Guest, @b:host".
QString ConversationModel::roomKeyNotSharedNames(const QStringList &userIds) const
{
    QStringList names;
    for (const QString &userId : userIds) {
        const matrix::Room *room = m_services.client ? m_services.client->room(m_roomId) : nullptr;
        const auto member = room ? room->member(userId) : std::nullopt;
        names << (member && !member->displayName.isEmpty() ? member->displayName : userId);
    }
    return names.join(QStringLiteral(", "));
}

QCoro::Task<> ConversationModel::openTimeline(QPointer<ConversationModel> self, QPointer<TimelineController> timeline,
                                              QString roomId, std::optional<QString> threadId,
                                              std::optional<QString> aroundEventId)
{
    try {
        if (self && timeline)
            co_await timeline->initTimeline(roomId, threadId, aroundEventId);
        // The list listens from the first open on; later opens reach it
        // through the controller itself.
        if (self && timeline && timeline->timeline() && !timeline->isTimelineStateInitComplete())
            timeline->timelineStateInitComplete();
    } catch (...) {
        qCWarning(lcConversation) << "Opening the conversation's timeline failed";
    }
}

// Copies what the bar shows out of the room, which is only borrowed for the call. The notebook
// stops after pins, permissions and mute: its title, avatar, members and typing line are left as
// they were. Emitting headerChanged is up to the caller.
void ConversationModel::readHeader(const matrix::Room &room)
{
    matrix::MatrixClient &client = *m_services.client;
    m_pinnedIds = room.pinnedEventIds();
    m_permissions = conversationPermissions(&room, client.userId(), m_readonly);
    m_muted = client.isRoomMuted(m_roomId);
    if (m_saved)
        return;
    const QString avatar = room.avatarUrl();
    // A room without an avatar gives an empty string, so there is no picture to fetch; otherwise
    // the room's media address becomes that of a 144 by 144 thumbnail.
    m_avatarUrl = avatar.isEmpty()
                      ? QString()
                      : MatrixUriExt::getThumbnailUriV1(QUrl(avatar), client.cachedMediaEndpoints(), 144, 144).toString();
    m_title = room.displayName(client.userId());
    if (m_title.isEmpty())
        m_title = m_roomId;
    // From the room's summary: the state holds only the members a sync
    // needed until the whole list is fetched.
    m_membersCount = int(room.joinedMemberCount());
    m_typing = typingLine(room.typingUserIds(), client.userId(),
                          [&room](const QString &id) { return room.memberDisplayName(id); });
}

void ConversationModel::updateRoom()
{
    if (m_closed || !m_services.client)
        return;
    const matrix::Room *room = m_services.client->room(m_roomId);
    if (!room)
        return;
    readHeader(*room);
    emit headerChanged();
    if (!m_saved)
        startOnlineCount();
}

void ConversationModel::readMuted()
{
    if (!m_closed && readRoomMuted(m_services.client, m_roomId, m_muted))
        emit headerChanged();
}

// Counts run one at a time. Three presence changes during a running count set m_countAgain three
// times but cause a single further count, which countOnline() starts when it ends.
void ConversationModel::startOnlineCount()
{
    if (m_countingOnline) {
        // One count at a time; the newest facts are counted once it ends.
        m_countAgain = true;
        return;
    }
    m_countAgain = false;
    const matrix::Room *room = m_services.client->room(m_roomId);
    if (!room)
        return;
    // Until the whole list is fetched the room may know only some members, and the count covers
    // just those; roomMembersLoaded then leads back here for a fuller count.
    m_services.client->fetchMembersInBackground(m_roomId);
    QStringList members;
    for (const auto &member : room->members(QStringLiteral("join")))
        members << member.userId;
    // Set before the call, because the coroutine starts at once and may finish without waiting;
    // setting it afterwards would overwrite its false and block later counts.
    m_countingOnline = true;
    countOnline(this, m_services.presence, members, m_alive);
}

QCoro::Task<> ConversationModel::countOnline(QPointer<ConversationModel> self, std::shared_ptr<IPresenceSource> source,
                                             QStringList members, std::shared_ptr<bool> alive)
{
    // Stays empty when the count throws, and the last known number is then kept.
    std::optional<int> online;
    try {
        online = co_await countOnlineMembers(std::move(source), std::move(members), std::move(alive));
    } catch (...) {
        qCWarning(lcConversation) << "Counting the online members failed";
    }
    if (!self)
        co_return;
    // Cleared on failure as well, and before the restart below, which would otherwise only set
    // m_countAgain again and count nothing.
    self->m_countingOnline = false;
    if (self->m_closed)
        co_return;
    if (online && self->m_onlineCount != online) {
        self->m_onlineCount = online;
        emit self->headerChanged();
    }
    if (self->m_countAgain)
        self->startOnlineCount();
}

// Turns the composer's text into typing notices. Once the room is known, the first letter sends
// true; further letters send nothing until kTypingRenewal has passed since the last notice, then
// true once more; an emptied field sends false at once.
void ConversationModel::composerTextChanged(const QString &text)
{
    using namespace std::chrono;
    const bool typing = !text.isEmpty();
    if (m_closed)
        return;
    // The server forgets our typing after its time-out: a user still typing
    // says so again before that.
    const bool renew = typing && m_ownTyping && m_typingSent.isValid() &&
                       m_typingSent.elapsed() > duration_cast<milliseconds>(kTypingRenewal).count();
    if (typing == m_ownTyping && !renew)
        return;
    m_ownTyping = typing;
    if (m_roomKnown) {
        m_typingSent.start();
        sendTyping(m_services.client, m_roomId, typing);
    }
}

// Uses nothing of the model, so the notice that close() starts can finish after the model is gone.
// Errors are logged and go no further.
QCoro::Task<> ConversationModel::sendTyping(QPointer<matrix::MatrixClient> client, QString roomId, bool typing)
{
    if (!client)
        co_return;
    try {
        co_await client->setTyping(roomId, typing);
    } catch (...) {
        qCInfo(lcConversation) << "Sending the typing state failed";
    }
}

void ConversationModel::jumpToEvent(const QString &eventId)
{
    if (m_list && !eventId.isEmpty())
        m_list->goToEvent(eventId);
    if (m_timeline)
        m_timeline->jumpTo(eventId);
}

// Takes the list's last event up for editing when the user may edit it. Otherwise it scrolls by
// 100 pixels: a position of 250 is animated to 150 over 200 milliseconds.
bool ConversationModel::arrowUp()
{
    if (!m_list)
        return true;
    if (const auto last = m_list->getLastEvent(); last && MatrixEventExtension::canEdit(*last, userId())) {
        m_composer->setEditEvent(*last);
        return true;
    }
    if (auto *scroll = m_binding ? m_binding->scroll() : nullptr; scroll && scroll->hasPosition())
        scroll->animateTo(scroll->pixels() - 100, 200ms);
    return true;
}

bool ConversationModel::arrowDown()
{
    auto *scroll = m_binding ? m_binding->scroll() : nullptr;
    if (scroll && scroll->hasPosition() && (scroll->pixels() < 0 || std::isnan(scroll->pixels())))
        scroll->animateTo(scroll->pixels() + 100, 200ms);
    return true;
}

// Leaves m_muted alone: the new state is read from the client when a sync arrives, by readMuted()
// or updateRoom().
void ConversationModel::toggleMute()
{
    if (m_services.mute && m_roomKnown)
        m_services.mute->toggleMuteRoom(m_roomId);
}

void ConversationModel::copyText(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Can be called early and again by the destructor; the second call does nothing. m_closed is set
// first so that handlers which test it return early while the parts are being disposed.
void ConversationModel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    *m_alive = false;
    disconnect(m_syncConnection);
    disconnect(m_presenceConnection);
    disconnect(m_roomKeyConnection);
    disconnect(m_unreachableConnection);
    // Our typing never outlives the screen.
    if (m_roomKnown && m_services.client && m_threadSendsTyping)
        sendTyping(m_services.client, m_roomId, false);
    m_ownTyping = false;
    if (m_timeline)
        m_timeline->dispose();
    if (m_list)
        m_list->dispose();
    // A conversation that closes before opening its timeline leaves nothing
    // read for it behind.
    if (m_services.readAhead && !m_threadEvent)
        m_services.readAhead->drop(m_roomId);
}

void ConversationModel::setMoneyRecipient(const QString &userId)
{
    if (m_moneyRecipient == userId)
        return;
    m_moneyRecipient = userId;
    emit openedChanged();
}

namespace {

// The name a member goes by in the room, else none.
QString memberName(const matrix::MatrixClient *client, const QString &roomId, const QString &userId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    const auto member = room ? room->member(userId) : std::nullopt;
    return member ? member->displayName : QString();
}

} // namespace

void ConversationModel::sendMoney(QObject *context)
{
    if (!walletSendEnabled() || m_moneyRecipient.isEmpty() || m_roomId.isEmpty())
        return;
    QString root;
    QString last;
    // Outside a thread both ids stay empty. In one, root is the thread's event and last is the
    // composer's last event, which build() keeps following the list, or empty while there is none.
    if (m_threadEvent) {
        root = m_threadEvent->eventId;
        last = m_composer && m_composer->lastEvent() ? m_composer->lastEvent()->eventId : QString();
    }
    m_services.walletSend->sendMoney(context, m_roomId, m_moneyRecipient,
                                     memberName(m_services.client, m_roomId, m_moneyRecipient), root, last);
}

void ConversationModel::donate(QObject *context, const QString &eventId, const QString &senderId)
{
    // The receiver is the sender of the event, not m_moneyRecipient, so a donation does not need a
    // recipient to be set. Without an event, sender or room id nothing is started.
    if (!walletSendEnabled() || eventId.isEmpty() || senderId.isEmpty() || m_roomId.isEmpty())
        return;
    m_services.walletSend->donate(context, m_roomId, eventId, senderId,
                                  memberName(m_services.client, m_roomId, senderId));
}

} // namespace quelt::chat
