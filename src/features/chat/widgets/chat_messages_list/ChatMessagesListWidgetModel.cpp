#include "ChatMessagesListWidgetModel.h"

#include "ChatSendingManager.h"

#include "Clock.h"
#include "IMediaStorage.h"
#include "IMessageListRoom.h"
#include "IMessageListScroll.h"
#include "MatrixException.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

namespace quelt {

Q_LOGGING_CATEGORY(lcMessageList, "quelt.chat.messagelist")

namespace {

using namespace std::chrono_literals;

constexpr double kPagingDistance = 200;
constexpr double kButtonDistance = 100;
constexpr auto kScrollAnimation = 250ms;
constexpr auto kFoldAnimation = 100ms;
constexpr auto kReopenDelay = 600ms;

const QString kAnnotation = QStringLiteral("m.annotation");

QStringList messageFilterTypes()
{
    return {QStringLiteral("m.room.message"),
            QStringLiteral("m.reaction"),
            QStringLiteral("m.sticker"),
            QStringLiteral("m.room.encrypted"),
            QStringLiteral("com.famedly.call.member"),
            QStringLiteral("com.famedly.call.member.answer"),
            QStringLiteral("com.famedly.call.member.asserted_identity"),
            QStringLiteral("com.famedly.call.member.candidates"),
            QStringLiteral("com.famedly.call.member.encryption_keys"),
            QStringLiteral("com.famedly.call.member.encryption_keys_request"),
            QStringLiteral("com.famedly.call.member.hangup"),
            QStringLiteral("com.famedly.call.member.invite"),
            QStringLiteral("com.famedly.call.member.negotiate"),
            QStringLiteral("com.famedly.call.member.reject"),
            QStringLiteral("com.famedly.call.member.replaces"),
            QStringLiteral("com.famedly.call.member.sdp_stream_metadata_changed"),
            QStringLiteral("com.famedly.call.member.select_answer"),
            QStringLiteral("m.call.answer"),
            QStringLiteral("m.call.hangup"),
            QStringLiteral("m.call.invite"),
            QStringLiteral("m.call.reject"),
            QStringLiteral("m.call.negotiate"),
            QStringLiteral("m.call.candidates"),
            QStringLiteral("m.call.asserted_identity"),
            QStringLiteral("org.matrix.call.asserted_identity"),
            QStringLiteral("m.call.select_answer")};
}

ChatMessagesListWidgetModel::LoadState toLoadState(TimeLineUpdateDirection direction)
{
    switch (direction) {
    case TimeLineUpdateDirection::prev:
        return ChatMessagesListWidgetModel::LoadState::prev;
    case TimeLineUpdateDirection::next:
        return ChatMessagesListWidgetModel::LoadState::next;
    case TimeLineUpdateDirection::all:
        break;
    }
    return ChatMessagesListWidgetModel::LoadState::all;
}

} // namespace

ChatMessagesListWidgetModel::ChatMessagesListWidgetModel(Services services, Options options, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_options(std::move(options))
{
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    if (!m_services.paging.requestHistory)
        m_services.paging.requestHistory = [](matrix::Timeline &t) { return t.requestHistory(); };
    if (!m_services.paging.requestFuture)
        m_services.paging.requestFuture = [](matrix::Timeline &t) { return t.requestFuture(); };
    if (!m_services.paging.isAtLiveEnd)
        m_services.paging.isAtLiveEnd = [](const matrix::Timeline &t) { return t.isAtLiveEnd(); };
    m_reopenTimer = m_services.clock->createTimer(this);
    m_reopenTimer->setSingleShot(true);
    connect(m_reopenTimer.get(), &ClockTimer::timeout, this, [this] { reset(std::nullopt); });
    if (m_services.sending)
        connect(m_services.sending, &ChatSendingManager::changed, this, [this] { publish(m_data.copy()); });
}

ChatMessagesListWidgetModel::~ChatMessagesListWidgetModel() { dispose(); }

void ChatMessagesListWidgetModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_reopenTimer->stop();
    m_heights.clear();
    if (m_services.sending) {
        disconnect(m_services.sending, nullptr, this, nullptr);
        if (!m_options.roomId.isEmpty())
            m_services.sending->cleanCompleted(m_options.roomId);
    }
}

void ChatMessagesListWidgetModel::setTimelinePoster(std::function<void(const TimeLineData &)> post)
{
    m_post = std::move(post);
}

void ChatMessagesListWidgetModel::setResetHandler(std::function<void(std::optional<QString>)> onReset)
{
    m_onReset = std::move(onReset);
}

void ChatMessagesListWidgetModel::setScroll(IMessageListScroll *scroll) { m_scroll = scroll; }

bool ChatMessagesListWidgetModel::showSystemMessages() const
{
    return m_options.showSystemMessages && m_options.appSettingsShowSystemMessages;
}

QJsonObject ChatMessagesListWidgetModel::messagesFilter() const
{
    if (showSystemMessages())
        return {};
    return {{QStringLiteral("types"), QJsonArray::fromStringList(messageFilterTypes())}};
}

bool ChatMessagesListWidgetModel::allMessagesLoaded() const
{
    if (!m_timeline)
        return false;
    if (!m_timeline->canRequestHistory() && isLive())
        return true;
    if (m_options.threadEvent && !m_timeline->events().isEmpty())
        return m_timeline->events().last().event->originServerTs < m_options.threadEvent->originServerTs;
    return false;
}

bool ChatMessagesListWidgetModel::isLive() const { return m_timeline && m_services.paging.isAtLiveEnd(*m_timeline); }

bool ChatMessagesListWidgetModel::isCanRequestFuture() const { return m_timeline && !isLive(); }

void ChatMessagesListWidgetModel::setLoadState(LoadState state)
{
    if (m_loadState == state)
        return;
    m_loadState = state;
    emit loadStateChanged();
}

void ChatMessagesListWidgetModel::setBtnReset(bool shown)
{
    if (m_btnReset == shown)
        return;
    m_btnReset = shown;
    emit btnResetStateChanged();
}

void ChatMessagesListWidgetModel::publish(MessagesData data)
{
    if (m_disposed)
        return;
    m_data = std::move(data);
    rebuild();
}

void ChatMessagesListWidgetModel::rebuild()
{
    if (!m_timeline) {
        m_uiModels.reset();
    } else {
        MessageItemsBuilder::Inputs inputs{.timeline = m_timeline,
                                           .ownUserId = m_services.ownUserId,
                                           .sending = m_services.sending,
                                           .decrypt = m_services.decrypt,
                                           .showSystemMessages = showSystemMessages(),
                                           .threadEvent = m_options.threadEvent,
                                           .threadDisplayEvent = m_options.threadDisplayEvent,
                                           .allMessagesLoaded = allMessagesLoaded(),
                                           .live = isLive()};
        m_uiModels = m_builder.build(m_data, inputs);
    }
    emit uiModelsStateChanged();
}

void ChatMessagesListWidgetModel::onTimelineData(const TimeLineData &data)
{
    if (m_disposed)
        return;
    std::visit(
        [this](const auto &record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, InitTimeLineData>) {
                qCDebug(lcMessageList) << "InitTimeLineData";
                m_pendingEventId = record.eventContextId;
                setLoadState(LoadState::all);
            } else if constexpr (std::is_same_v<T, CreateTimeLineData>) {
                qCDebug(lcMessageList) << "CreateTimeLineData";
                m_timeline = record.timeline;
                if (!m_timeline) {
                    publish({});
                } else if (!m_pendingEventId) {
                    publish(MessagesData::create(m_timeline->events(), 0));
                    setBtnReset(false);
                } else {
                    const int index = m_timeline->indexOf(*m_pendingEventId);
                    m_pendingEventId.reset();
                    if (index >= 0)
                        publish(MessagesData::create(m_timeline->events(), index));
                }
                setLoadState(LoadState::none);
            } else if constexpr (std::is_same_v<T, TimeLineNewMessageData>) {
                if (isCanRequestFuture()) {
                    m_reopenTimer->start(kReopenDelay);
                    return;
                }
                if (m_scroll)
                    m_scroll->animateTo(0, kScrollAnimation);
                publish(m_data.copy());
            } else if constexpr (std::is_same_v<T, TimeLineRefreshData>) {
                qCDebug(lcMessageList) << "TimeLineRefreshData";
                publish(m_data.copy());
            } else if constexpr (std::is_same_v<T, TimeLineUpdateData>) {
                qCDebug(lcMessageList) << "TimeLineUpdateData";
                if (m_timeline)
                    publish(m_data.update(record.direction, m_timeline->events()));
                setLoadState(LoadState::none);
            } else if constexpr (std::is_same_v<T, TimeLineUpdateDataStart>) {
                setLoadState(toLoadState(record.direction));
            } else if constexpr (std::is_same_v<T, TimeLineInsertData>) {
                if (!m_timeline || m_timeline->isRequestingHistory() || m_timeline->isRequestingFuture())
                    return;
                publish(m_data.insert(record.event, m_timeline->events()));
            } else if constexpr (std::is_same_v<T, TimeLineRemoveData>) {
                try {
                    auto [next, removedId] = m_data.remove(record.index);
                    m_heights.removeData(removedId);
                    publish(std::move(next));
                } catch (const std::out_of_range &) {
                    publish(m_data.copy());
                }
            } else if constexpr (std::is_same_v<T, TimeLineChangeData>) {
                if (m_timeline)
                    publish(m_data.change(record.index, m_timeline->events()));
            }
        },
        data);
}

void ChatMessagesListWidgetModel::onScrollChanged()
{
    if (m_disposed)
        return;
    handleBtnLast();
    handleListEnd();
    handleHistory();
}

void ChatMessagesListWidgetModel::handleHistory()
{
    if (!m_timeline || m_loadState == LoadState::all || !m_scroll || !m_scroll->hasPosition())
        return;
    const double p = m_scroll->pixels();
    if (p <= m_scroll->minScrollExtent() + kPagingDistance)
        loadPrevEvents();
    if (p >= m_scroll->maxScrollExtent() - kPagingDistance)
        loadNextEvents();
}

void ChatMessagesListWidgetModel::loadPrevEvents()
{
    if (allMessagesLoaded() || m_loadState == LoadState::prev || m_timeline->isRequestingHistory())
        return;
    post(TimeLineUpdateDataStart{TimeLineUpdateDirection::prev});
    runPage(this, m_timeline, m_services.paging.requestHistory, TimeLineUpdateDirection::prev);
}

void ChatMessagesListWidgetModel::loadNextEvents()
{
    if (isLive() || m_loadState == LoadState::next || m_timeline->isRequestingFuture())
        return;
    post(TimeLineUpdateDataStart{TimeLineUpdateDirection::next});
    runPage(this, m_timeline, m_services.paging.requestFuture, TimeLineUpdateDirection::next);
}

QCoro::Task<> ChatMessagesListWidgetModel::runPage(QPointer<ChatMessagesListWidgetModel> self,
                                                   QPointer<matrix::Timeline> timeline,
                                                   std::function<QCoro::Task<int>(matrix::Timeline &)> request,
                                                   TimeLineUpdateDirection direction)
{
    try {
        if (timeline)
            co_await request(*timeline);
    } catch (const std::exception &error) {
        qCWarning(lcMessageList) << "loading a page failed:" << error.what();
    }
    // The load ends however the request ended, so the load state never
    // stays on a page that will not come.
    if (self)
        self->postLater(TimeLineUpdateData{direction});
}

void ChatMessagesListWidgetModel::post(const TimeLineData &data)
{
    if (m_post)
        m_post(data);
    else
        onTimelineData(data);
}

void ChatMessagesListWidgetModel::postLater(const TimeLineData &data)
{
    QMetaObject::invokeMethod(this, [this, data] { post(data); }, Qt::QueuedConnection);
}

void ChatMessagesListWidgetModel::handleBtnLast()
{
    if (!m_scroll || !m_scroll->hasPosition()) {
        setBtnReset(true);
        return;
    }
    const double p = m_scroll->pixels();
    if (m_data.bottomList.isEmpty())
        setBtnReset(p < -kButtonDistance);
    else
        setBtnReset(p < m_scroll->maxScrollExtent() - kButtonDistance);
}

void ChatMessagesListWidgetModel::onPressReset()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isCanRequestFuture()) {
                reset(std::nullopt);
            } else if (m_scroll && m_scroll->hasPosition() && m_scroll->pixels() < m_scroll->maxScrollExtent()) {
                m_scroll->animateTo(m_data.bottomList.isEmpty() ? 0 : m_scroll->maxScrollExtent(), kScrollAnimation);
            }
            setBtnReset(false);
        },
        Qt::QueuedConnection);
}

void ChatMessagesListWidgetModel::reset(std::optional<QString> eventId)
{
    if (m_scroll)
        m_scroll->jumpTo(0);
    if (m_onReset)
        m_onReset(std::move(eventId));
}

void ChatMessagesListWidgetModel::handleListEnd()
{
    if (m_data.bottomList.isEmpty() || !m_scroll || !m_scroll->hasPosition() || !m_timeline ||
        !isLive())
        return;
    if (m_scroll->pixels() < m_scroll->maxScrollExtent())
        return;
    MessagesData::Events top;
    top.reserve(m_data.bottomList.size() + m_data.topList.size());
    for (auto it = m_data.bottomList.crbegin(); it != m_data.bottomList.crend(); ++it)
        top.append(*it);
    top.append(m_data.topList);
    publish(MessagesData(std::move(top), {}));
    m_scroll->animateTo(0, kFoldAnimation);
}

void ChatMessagesListWidgetModel::onEventChange(const matrix::MatrixEvent &event)
{
    auto replaceIn = [&](MessagesData::Events &events) {
        for (auto &item : events)
            if (item.eventId() == event.eventId) {
                item.setEvent(std::make_shared<const matrix::MatrixEvent>(event));
                return true;
            }
        return false;
    };
    MessagesData next = m_data;
    if (replaceIn(next.topList) || replaceIn(next.bottomList))
        publish(std::move(next));
}

void ChatMessagesListWidgetModel::setNewEventAnimated()
{
    m_builder.setNewEventAnimated();
    if (m_uiModels)
        m_uiModels->newEventAnimation = m_builder.newEventAnimation();
}

void ChatMessagesListWidgetModel::setAppSettingsShowSystemMessages(bool show)
{
    if (m_options.appSettingsShowSystemMessages == show)
        return;
    m_options.appSettingsShowSystemMessages = show;
    rebuild();
}

std::optional<matrix::MatrixEvent> ChatMessagesListWidgetModel::getLastEvent() const
{
    if (!m_uiModels)
        return std::nullopt;
    const ChatUiModel *newest = !m_uiModels->bottomItems.isEmpty() ? &m_uiModels->bottomItems.last()
                                : !m_uiModels->topItems.isEmpty()  ? &m_uiModels->topItems.first()
                                                                   : nullptr;
    if (!newest)
        return std::nullopt;
    if (const auto *message = std::get_if<ChatMessageUiModel>(newest); message && !message->isThreadRoot)
        return message->displayEvent();
    if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(newest))
        if (const auto *complete = std::get_if<ProcessingMessageComplete>(pending->processingMessage.get());
            complete && !complete->isThreadRoot)
            return complete->displayEvent;
    return std::nullopt;
}

void ChatMessagesListWidgetModel::goToEvent(const QString &target)
{
    if (target.isEmpty() || !m_uiModels)
        return;
    if (m_options.threadEvent && target == m_options.threadEvent->eventId) {
        // The head of a thread: reopen the thread from its start.
        goToStart();
        return;
    }
    double distance = 0;
    bool found = false;
    bool unmeasured = false;
    auto walk = [&](auto begin, auto end) {
        for (auto it = begin; it != end; ++it) {
            // Message items are most of a list: their key is their event id.
            const auto *message = std::get_if<ChatMessageUiModel>(&*it);
            if (message ? message->displayEvent().eventId == target : itemEventId(*it) == target) {
                found = true;
                return;
            }
            // Looked up by reference: a copied key costs two atomic counts
            // per item, the larger part of the walk.
            const double height = message ? m_heights.getElementHeight(message->displayEvent().eventId)
                                          : m_heights.getElementHeight(itemId(*it));
            if (!(height > 0)) {
                unmeasured = true;
                return;
            }
            distance += height;
        }
    };
    const auto &bottom = m_uiModels->bottomItems;
    const auto &top = m_uiModels->topItems;
    walk(bottom.crbegin(), bottom.crend());
    if (!found && !unmeasured)
        walk(top.cbegin(), top.cend());
    if (found && !unmeasured) {
        QMetaObject::invokeMethod(
            this, [this, target, distance] { scrollToFound(target, distance); }, Qt::QueuedConnection);
        return;
    }
    reset(target);
    setLoadState(LoadState::all);
    setBtnReset(true);
}

void ChatMessagesListWidgetModel::scrollToFound(const QString &eventId, double distance)
{
    if (!m_scroll || !m_scroll->isShown() || !m_scroll->hasPosition())
        return;
    const double b = m_heights.getElementHeight(eventId);
    const double h = m_scroll->jumpAreaHeight();
    qCDebug(lcMessageList) << "jump: distance" << distance << "pixels" << m_scroll->pixels() << "bottom empty"
                           << m_data.bottomList.isEmpty() << "height" << b << "area" << h;
    const double offset = b >= distance ? distance + b - h : distance - (h - b) / 2;
    qCDebug(lcMessageList) << "Offset:" << offset;
    const double target = m_data.bottomList.isEmpty() ? -offset : m_scroll->maxScrollExtent() - offset;
    m_scroll->animateTo(target, kScrollAnimation);
}

QString ChatMessagesListWidgetModel::firstSentId(const matrix::MatrixEvent &event) const
{
    if (event.relationshipType() == QLatin1String("m.replace") && !event.relationshipEventId().isEmpty())
        return event.relationshipEventId();
    if (!m_timeline || m_timeline->find(event.eventId))
        return event.eventId;
    // A display event carries its newest replacement's id.
    for (const auto &item : m_timeline->events())
        if (item.latestEdit && item.latestEdit->eventId == event.eventId)
            return item.eventId();
    return event.eventId;
}

QCoro::Task<> ChatMessagesListWidgetModel::onReaction(matrix::MatrixEvent event, QString key)
{
    QPointer<ChatMessagesListWidgetModel> self(this);
    IMessageListRoom *room = m_services.room;
    if (!room || !m_timeline)
        co_return;
    // Reactions belong to the message as first sent, where every client
    // and the server's aggregation look for them.
    const QString target = firstSentId(event);
    const QString roomId = m_timeline->roomId();
    QString own;
    for (const auto &annotation : m_timeline->relations(target, kAnnotation)) {
        if (annotation.sender == m_services.ownUserId &&
            ChatUiModelReaction::fromEvent(annotation).key == key) {
            own = annotation.eventId;
            break;
        }
    }
    try {
        if (own.isEmpty())
            co_await room->sendReaction(roomId, target, key);
        else
            co_await room->redact(roomId, own, {});
    } catch (const std::exception &error) {
        qCWarning(lcMessageList) << "reaction failed:" << error.what();
        if (self)
            emit self->actionFailed(ActionFailure::reaction);
    }
}

QCoro::Task<> ChatMessagesListWidgetModel::onDelete(matrix::MatrixEvent event)
{
    QPointer<ChatMessagesListWidgetModel> self(this);
    IMessageListRoom *room = m_services.room;
    IMediaStorage *media = m_services.media;
    if (!room || !m_timeline)
        co_return;
    const QString roomId = m_timeline->roomId();
    const QString original = firstSentId(event);
    const auto *item = m_timeline->find(original);
    const bool edited = original != event.eventId || (item && item->isEdited());

    struct Redaction {
        QString id;
        QString reason;
    };
    QList<Redaction> redactions{{original, {}}};
    if (edited) {
        // Everything tied to the message goes with it; events of others
        // only where the user's power level allows.
        for (const auto &type : {QStringLiteral("m.replace"), kAnnotation, QStringLiteral("m.thread")})
            for (const auto &related : m_timeline->relations(original, type))
                if (related.sender == m_services.ownUserId || room->canRedact(roomId, related.sender))
                    redactions.append({related.eventId, parentEventReason(original)});
    }
    bool failed = false;
    for (const auto &redaction : std::as_const(redactions)) {
        try {
            co_await room->redact(roomId, redaction.id, redaction.reason);
        } catch (const std::exception &error) {
            qCWarning(lcMessageList) << "redaction failed:" << error.what();
            failed = true;
        }
    }
    if (event.hasAttachment() && media) {
        try {
            co_await media->cleanEvent(event);
        } catch (const std::exception &error) {
            qCWarning(lcMessageList) << "dropping cached media failed:" << error.what();
        }
    }
    if (failed && self)
        emit self->actionFailed(ActionFailure::deletion);
}

QCoro::Task<> ChatMessagesListWidgetModel::togglePinEvent(matrix::MatrixEvent event)
{
    QPointer<ChatMessagesListWidgetModel> self(this);
    IMessageListRoom *room = m_services.room;
    if (!room)
        co_return;
    const QString roomId = m_options.roomId.isEmpty() ? event.roomId : m_options.roomId;
    const QString original = firstSentId(event);
    try {
        // Read right before writing, so a pin made meanwhile elsewhere stays.
        QStringList pinned = co_await room->pinnedEvents(roomId);
        qsizetype position = pinned.indexOf(event.eventId);
        if (position < 0)
            position = pinned.indexOf(original);
        if (position < 0) {
            pinned.append(event.eventId);
            co_await room->setPinnedEvents(roomId, pinned);
            if (self)
                emit self->messagePinned();
        } else {
            pinned.removeAt(position);
            co_await room->setPinnedEvents(roomId, pinned);
            if (self)
                emit self->messageUnpinned();
        }
    } catch (const std::exception &error) {
        qCWarning(lcMessageList) << "pinning failed:" << error.what();
        if (self)
            emit self->actionFailed(ActionFailure::pin);
    }
}

QCoro::Task<> ChatMessagesListWidgetModel::goToStart()
{
    QPointer<ChatMessagesListWidgetModel> self(this);
    IMessageListRoom *room = m_services.room;
    if (!room || m_options.roomId.isEmpty())
        co_return;
    std::optional<QString> root;
    if (m_options.threadDisplayEvent)
        root = m_options.threadDisplayEvent->eventId;
    else if (m_options.threadEvent)
        root = m_options.threadEvent->eventId;
    const auto first = co_await room->firstEventId(m_options.roomId, root);
    if (self)
        self->reset(first);
}

void ChatMessagesListWidgetModel::onPressForward(const matrix::MatrixEvent &event) { emit forwardRequested(event); }

} // namespace quelt
