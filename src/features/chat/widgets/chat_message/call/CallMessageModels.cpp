/*
 * Turns a call row of the message list into what its bubble shows. For a group call, setup() reads
 * the row's event, picks a first kind from the room's membership events, and may start a
 * background check that later changes the kind. The call state is computed apart from that, by
 * asking the manager again on list changes and before a tap acts. One-to-one calls keep no state:
 * their facts are looked up from the list and the item id on request.
 */
#include "CallMessageModels.h"

#include "CallUtils.h"
#include "GroupCallEventCache.h"
#include "IGroupCallManager.h"
#include "MatrixEventExtension.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QCoroTask>

namespace quelt {

using matrix::MatrixEvent;

namespace {

// Used both to read the room's membership events and to find the power level needed to send one,
// so the two must name the same event type.
const QString kMemberType = QStringLiteral("com.famedly.call.member");

// Gives the row's event when the row holds the kind T, and null for a missing list, an unknown id
// or a row of another kind.
template <typename T>
SharedEvent eventOf(const ChatMessagesListModel *model, const QString &itemId)
{
    if (!model)
        return nullptr;
    const int row = model->rowOfItem(itemId);
    if (row < 0)
        return nullptr;
    if (const auto *call = std::get_if<T>(&model->item(row)))
        return call->event;
    return nullptr;
}

// The events are copied out of the room, so the start check can keep using them while it is
// suspended, whatever happens to the room's state.
QList<MatrixEvent> roomCallEvents(const matrix::Room *room)
{
    QList<MatrixEvent> out;
    if (!room)
        return out;
    for (const auto *event : room->stateEvents(kMemberType))
        out << *event;
    return out;
}

} // namespace

GroupCallMessageModel::GroupCallMessageModel(QObject *parent) : QObject(parent) {}

GroupCallMessageModel::~GroupCallMessageModel() = default;

void GroupCallMessageModel::componentComplete()
{
    m_complete = true;
    setup();
}

void GroupCallMessageModel::setListModel(ChatMessagesListModel *model)
{
    if (m_listModel == model)
        return;
    m_listModel = model;
    emit inputsChanged();
    // Before completion the setters just store their value; setup() then runs from
    // componentComplete().
    if (m_complete)
        setup();
}

void GroupCallMessageModel::setItemId(const QString &itemId)
{
    if (m_itemId == itemId)
        return;
    m_itemId = itemId;
    emit inputsChanged();
    if (m_complete)
        setup();
}

void GroupCallMessageModel::setManager(std::shared_ptr<IGroupCallManager> manager)
{
    m_manager = std::move(manager);
    // Set even for a null manager, so setup() does not look one up over a deliberate null.
    m_managerGiven = true;
    refreshCallState();
}

QString GroupCallMessageModel::type() const
{
    switch (m_type) {
    case GroupCallMessageType::Start:
        return QStringLiteral("start");
    case GroupCallMessageType::Join:
        return QStringLiteral("join");
    case GroupCallMessageType::Leave:
        return QStringLiteral("leave");
    }
    return {};
}

QString GroupCallMessageModel::senderId() const { return m_event ? m_event->sender : QString(); }

QString GroupCallMessageModel::senderName() const
{
    if (!m_event)
        return {};
    // The list is held by a QPointer that turns null when the list is destroyed; the plain user id
    // then serves as the name.
    return m_listModel ? m_listModel->memberName(m_event->sender) : m_event->sender;
}

void GroupCallMessageModel::setup()
{
    // Once setup has succeeded, further calls do nothing, so a later change of list or item id
    // does not choose the kind again. A missing input or an event that is not found leaves m_setUp
    // false, and the next call tries again.
    if (m_setUp || !m_listModel || m_itemId.isEmpty())
        return;
    m_event = eventOf<ChatGroupCallMessageUiModel>(m_listModel, m_itemId);
    if (!m_event)
        return;
    m_setUp = true;
    if (!m_managerGiven) {
        if (Resolver *resolver = ResolverScope::find(this))
            m_manager = resolver->resolveOrNull<IGroupCallManager>();
    }
    m_own = m_event->sender == m_listModel->userId();
    // An event without a call id gives an empty string, which refreshCallState() counts as not
    // active and tap() ignores.
    m_callId = MatrixEventExtension::groupCallId(*m_event).value_or(QString());
    const auto events = roomCallEvents(m_listModel->room());
    // This first answer needs no waiting, so the item has a kind to show at once; checkStart asks
    // for the slower check further down.
    const auto look = GroupCallMessageRules::firstLook(*m_event, events);
    m_type = look.type;
    emit typeChanged();
    refreshCallState();
    // The list redrawing its items is when the call state is read again.
    m_itemsConnection = connect(m_listModel, &ChatMessagesListModel::itemsChanged, this,
                                &GroupCallMessageModel::refreshCallState);
    if (look.checkStart) {
        auto source = GroupCallEventCache::of(m_listModel, m_listModel->eventSource());
        // The coroutine gets a guarded pointer and its own copies, because the item may be
        // destroyed before the check ends.
        runStartCheck(QPointer<GroupCallMessageModel>(this), *m_event,
                      GroupCallMessageRules::eventsOfCall(events, m_callId), source);
    }
}

QCoro::Task<> GroupCallMessageModel::runStartCheck(QPointer<GroupCallMessageModel> self, MatrixEvent event,
                                                   QList<MatrixEvent> callEvents,
                                                   std::shared_ptr<GroupCallEventCache> source)
{
    if (!source)
        co_return;
    // The check holds the cache: it outlives the list while this walks.
    const bool starts =
        co_await GroupCallMessageRules::startsCall(std::move(event), std::move(callEvents), source.get());
    // A negative answer keeps the kind from the first look. The guarded pointer is null if the
    // item was destroyed during the wait.
    if (!starts || !self)
        co_return;
    self->m_type = GroupCallMessageType::Start;
    emit self->typeChanged();
}

bool GroupCallMessageModel::userMaySendMembership() const
{
    const auto *room = m_listModel ? m_listModel->room() : nullptr;
    if (!room)
        return false;
    const auto levels = room->powerLevels();
    // Equal levels are enough: a user at 50 may send an event that requires 50. The true asks for
    // the level of a state event.
    return levels.userLevel(m_listModel->userId()) >= levels.eventLevel(kMemberType, true);
}

void GroupCallMessageModel::refreshCallState()
{
    // The old values are kept to signal real changes only, since this runs whenever the list
    // reports changed items.
    const bool hadService = m_hasService;
    const bool wasEnded = m_ended;
    const bool wasJoined = m_joined;
    const bool couldJoin = m_canJoin;
    m_hasService = m_manager && m_manager->hasCallService();
    // Without a service or a list the call counts as ended, which hides the button and rules out
    // both actions.
    if (!m_hasService || !m_listModel) {
        m_ended = true;
        m_joined = false;
        m_canJoin = false;
    } else {
        const QString roomId = m_listModel->roomId();
        const auto active = m_manager->activeGroupCallIds(roomId);
        // Another call running in the room does not count: with "a" active, an item for "b" is
        // ended and can be neither joined nor left.
        const bool currentActive = !m_callId.isEmpty() && active.contains(m_callId);
        m_ended = active.isEmpty() || !currentActive;
        m_joined = currentActive && m_manager->hasOwnMembership(roomId);
        // Joined and joinable exclude each other, so a tap has one possible action. Joining also
        // needs group calls to be enabled and the right to send a membership event.
        m_canJoin = !m_joined && currentActive && m_manager->groupCallsEnabled() && userMaySendMembership();
    }
    if (hadService != m_hasService || wasEnded != m_ended || wasJoined != m_joined || couldJoin != m_canJoin)
        emit callStateChanged();
}

void GroupCallMessageModel::tap()
{
    if (!m_manager || !m_listModel || m_callId.isEmpty())
        return;
    // The state may have changed since the list last redrew, so it is read again before choosing;
    // an old value could join a call that has ended.
    refreshCallState();
    if (m_joined)
        m_manager->leaveGroupCall(m_callId, m_listModel->roomId());
    else if (m_canJoin)
        m_manager->joinGroupCall(m_callId, m_listModel->roomId());
}

QVariantMap UserCallRules::facts(ChatMessagesListModel *listModel, const QString &itemId) const
{
    // A group-call row is a different kind and gives null here, just like an unknown id.
    const auto event = eventOf<ChatUserCallMessageUiModel>(listModel, itemId);
    if (!event)
        return {};
    return {{QStringLiteral("type"), event->type},
            {QStringLiteral("video"), isVideoInvite(*event)},
            {QStringLiteral("rejected"), event->type == QLatin1String("m.call.reject")}};
}

QColor UserCallRules::iconColor(const QString &eventType) const
{
    // The values are 0xAARRGGBB, so the leading FF makes both colours fully opaque.
    return eventType == QLatin1String("m.call.reject") ? QColor::fromRgba(0xFFD92121)
                                                        : QColor::fromRgba(0xFF15B138);
}

bool UserCallRules::isVideoInvite(const MatrixEvent &event)
{
    // The type is tested first, so the content is examined for invites alone; rejecting a video
    // call therefore gives false.
    return event.type == QLatin1String("m.call.invite") &&
           CallUtils::getCallEventType(event.content) == CallType::Video;
}

} // namespace quelt
