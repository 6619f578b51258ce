#pragma once

#include "ChatRenderParametersManager.h"
#include "MessageItemsBuilder.h"
#include "MessagesData.h"
#include "TimeLineData.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class Clock;
class ClockTimer;
class IMediaStorage;
class IMessageListRoom;
class IMessageListScroll;

// The view model of a conversation's message list: keeps the loaded events
// split around the list centre, rebuilds the items on every change, pages
// older and newer events near either end, drives the go-to-end button,
// jumps to events and carries the list's message actions.
class ChatMessagesListWidgetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(bool btnResetState READ btnResetState NOTIFY btnResetStateChanged)
    Q_PROPERTY(bool hasUiModels READ hasUiModels NOTIFY uiModelsStateChanged)
public:
    enum class LoadState { none, prev, next, all };
    Q_ENUM(LoadState)

    // Which action failed, for the message the view shows.
    enum class ActionFailure { reaction, deletion, pin };
    Q_ENUM(ActionFailure)

    // The paging requests; the timeline's own by default.
    struct Paging {
        std::function<QCoro::Task<int>(matrix::Timeline &)> requestHistory;
        std::function<QCoro::Task<int>(matrix::Timeline &)> requestFuture;
        // Whether the timeline reaches the live end (not opened around an event).
        std::function<bool(const matrix::Timeline &)> isAtLiveEnd;
    };

    struct Services {
        Clock *clock = nullptr; // the system clock when none
        QString ownUserId;
        ChatSendingManager *sending = nullptr;
        IMessageDecryptRequests *decrypt = nullptr;
        IMessageListRoom *room = nullptr;
        // The attachment cache; a deleted message's files leave it.
        IMediaStorage *media = nullptr;
        Paging paging;
    };

    struct Options {
        QString roomId;
        // A thread list's root and its display form.
        std::optional<matrix::MatrixEvent> threadEvent;
        std::optional<matrix::MatrixEvent> threadDisplayEvent;
        // The view's own flag; the "show_system_events" preference must be on too.
        bool showSystemMessages = true;
        bool appSettingsShowSystemMessages = false;
    };

    ChatMessagesListWidgetModel(Services services, Options options, QObject *parent = nullptr);
    ~ChatMessagesListWidgetModel() override;

    // Puts a record on the conversation's timeline channel; the list's own
    // page records go there too. By default they come straight back here.
    void setTimelinePoster(std::function<void(const TimeLineData &)> post);
    // Asks the screen to reopen the timeline (around an event when given).
    void setResetHandler(std::function<void(std::optional<QString>)> onReset);
    void setScroll(IMessageListScroll *scroll);

    LoadState loadState() const { return m_loadState; }
    bool btnResetState() const { return m_btnReset; }
    bool hasUiModels() const { return m_uiModels.has_value(); }
    const std::optional<MessageUiModels> &uiModelsState() const { return m_uiModels; }
    const MessagesData &data() const { return m_data; }
    matrix::Timeline *timeline() const { return m_timeline; }
    ChatRenderParametersManager &heights() { return m_heights; }
    bool showSystemMessages() const;
    bool allMessagesLoaded() const;
    bool isCanRequestFuture() const;
    // The newest message's event, for editing it from the composer.
    std::optional<matrix::MatrixEvent> getLastEvent() const;
    // The history filter: only message-like events while system messages
    // are hidden; none otherwise.
    QJsonObject messagesFilter() const;

public slots:
    void onTimelineData(const quelt::TimeLineData &data);
    // The scroll position or the view's size changed.
    void onScrollChanged();
    void onPressReset();
    void setNewEventAnimated();
    void setAppSettingsShowSystemMessages(bool show);
    // An event of the loaded window changed in place.
    void onEventChange(const quelt::matrix::MatrixEvent &event);
    // Scrolls to a loaded, measured event, or reopens the timeline around it.
    void goToEvent(const QString &eventId);

public:
    // Message actions, bound to the event an item shows.
    QCoro::Task<> onReaction(matrix::MatrixEvent event, QString key);
    QCoro::Task<> onDelete(matrix::MatrixEvent event);
    QCoro::Task<> togglePinEvent(matrix::MatrixEvent event);
    void onPressForward(const matrix::MatrixEvent &event);
    // Reopens the room (or the thread) at its first event.
    QCoro::Task<> goToStart();
    void dispose();

signals:
    void loadStateChanged();
    void btnResetStateChanged();
    void uiModelsStateChanged();
    void messagePinned();
    void messageUnpinned();
    void actionFailed(quelt::ChatMessagesListWidgetModel::ActionFailure failure);
    void forwardRequested(const quelt::matrix::MatrixEvent &event);

private:
    void publish(MessagesData data);
    void rebuild();
    void setLoadState(LoadState state);
    void setBtnReset(bool shown);
    void handleHistory();
    void handleBtnLast();
    void handleListEnd();
    void loadPrevEvents();
    void loadNextEvents();
    void reset(std::optional<QString> eventId);
    void postLater(const TimeLineData &data);
    void post(const TimeLineData &data);
    bool isLive() const;
    void scrollToFound(const QString &eventId, double distance);
    // The message as first sent behind an item's event.
    QString firstSentId(const matrix::MatrixEvent &event) const;
    static QCoro::Task<> runPage(QPointer<ChatMessagesListWidgetModel> self, QPointer<matrix::Timeline> timeline,
                                 std::function<QCoro::Task<int>(matrix::Timeline &)> request,
                                 TimeLineUpdateDirection direction);

    Services m_services;
    Options m_options;
    std::function<void(const TimeLineData &)> m_post;
    std::function<void(std::optional<QString>)> m_onReset;
    IMessageListScroll *m_scroll = nullptr;
    QPointer<matrix::Timeline> m_timeline;
    MessagesData m_data;
    std::optional<MessageUiModels> m_uiModels;
    std::optional<QString> m_pendingEventId;
    LoadState m_loadState = LoadState::all;
    bool m_btnReset = false;
    MessageItemsBuilder m_builder;
    ChatRenderParametersManager m_heights;
    std::unique_ptr<ClockTimer> m_reopenTimer;
    bool m_disposed = false;
};

} // namespace quelt
