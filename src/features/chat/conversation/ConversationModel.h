#pragma once

#include "ConversationRules.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt {
class ChatMessageActions;
class ChatMessagesListBinding;
class ChatMessagesListWidgetModel;
class ChatSendingManager;
class IChatMuteRepository;
class IChatWalletSend;
class IMediaStorage;
class IMessageListRoom;
class IMessageDecryptRequests;
class IMessageAttachments;
class IMessageDecryptor;
class IFailedSends;
class ISafeFileOpener;
class ISaveFileDialog;
class IRoomEventSource;
class TimelineController;
class TimelineReadAhead;
namespace matrix {
class MatrixClient;
class MatrixEvent;
class Room;
} // namespace matrix
namespace chat {
class IPresenceSource;
class MessageInputController;
class PinnedRoomHandle;
} // namespace chat
} // namespace quelt

namespace quelt::chat {

// The model behind a group or saved-messages conversation: finds the room
// (the client's rooms, then one sync, then the left rooms), opens its
// timeline into the message list, makes the composer's controller, and keeps
// the app bar's facts (title, members and online counts, typing line, muted
// mark, pinned ids, permissions) in step with every sync of the room; the
// muted mark follows every sync, as push rules need not name the room.
//
// Our typing state goes out with the client's 30-second time-out and is
// withdrawn when the screen closes. Nothing started here outlives the
// screen: every asynchronous step checks that the model is still there.
class ConversationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatMessagesListBinding.h")
    Q_MOC_INCLUDE("ChatMessageActions.h")
    Q_MOC_INCLUDE("MessageInputController.h")
    Q_MOC_INCLUDE("IPinnedRoom.h")
    Q_PROPERTY(QString roomId READ roomId NOTIFY openedChanged)
    Q_PROPERTY(bool savedMessages READ savedMessages WRITE setSavedMessages NOTIFY openedChanged)
    Q_PROPERTY(bool readonly READ readonly WRITE setReadonly NOTIFY openedChanged)
    // What the composer offers; set before open (a bot's chat has neither).
    Q_PROPERTY(bool attachmentsEnabled READ attachmentsEnabled WRITE setAttachmentsEnabled NOTIFY openedChanged)
    Q_PROPERTY(bool mentionsEnabled READ mentionsEnabled WRITE setMentionsEnabled NOTIFY openedChanged)
    // The partner of a direct chat (or its thread), to whom the composer's
    // "Send tokens" sends; set before open. Empty: no sending.
    Q_PROPERTY(QString moneyRecipient READ moneyRecipient WRITE setMoneyRecipient NOTIFY openedChanged)
    // The wallet can send from this conversation (the wallet layer runs):
    // messages offer Donate, and a direct chat's composer "Send tokens".
    Q_PROPERTY(bool walletSendEnabled READ walletSendEnabled NOTIFY openedChanged)
    // "searching", "notFound", "opening" or "live".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY openedChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    // The room picture as a 144 by 144 thumbnail address (authorised), or empty.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY headerChanged)
    // -1 while not known.
    Q_PROPERTY(int membersCount READ membersCount NOTIFY headerChanged)
    Q_PROPERTY(int onlineCount READ onlineCount NOTIFY headerChanged)
    // Empty while nobody else types.
    Q_PROPERTY(QString typingName READ typingName NOTIFY headerChanged)
    Q_PROPERTY(int typingOthers READ typingOthers NOTIFY headerChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY headerChanged)
    Q_PROPERTY(bool roomKnown READ roomKnown NOTIFY headerChanged)
    // Stored order: the earliest pinned first.
    Q_PROPERTY(QStringList pinnedIds READ pinnedIds NOTIFY headerChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY headerChanged)
    Q_PROPERTY(bool canReact READ canReact NOTIFY headerChanged)
    Q_PROPERTY(bool canRedactOwn READ canRedactOwn NOTIFY headerChanged)
    Q_PROPERTY(bool canRedactOthers READ canRedactOthers NOTIFY headerChanged)
    Q_PROPERTY(bool canPin READ canPin NOTIFY headerChanged)
    Q_PROPERTY(bool serverUnreachable READ serverUnreachable NOTIFY serverUnreachableChanged)
    Q_PROPERTY(quelt::ChatMessagesListBinding *binding READ binding NOTIFY openedChanged)
    Q_PROPERTY(quelt::ChatMessageActions *actions READ actions NOTIFY openedChanged)
    Q_PROPERTY(quelt::chat::MessageInputController *composer READ composer NOTIFY openedChanged)
    // The list engine (its pinned and unpinned notices).
    Q_PROPERTY(QObject *list READ listObject NOTIFY openedChanged)
    // The room the pinned strip and list read and write.
    Q_PROPERTY(quelt::chat::PinnedRoomHandle *pinnedSource READ pinnedSource NOTIFY openedChanged)

public:
    // What the model needs; the production set comes from the signed-in
    // scope, tests hand in their own.
    struct Services {
        QPointer<matrix::MatrixClient> client;
        std::shared_ptr<ChatSendingManager> sending;
        std::shared_ptr<IMessageDecryptRequests> decrypt;
        std::shared_ptr<IMessageDecryptor> decryptor;
        std::shared_ptr<IChatMuteRepository> mute;
        std::shared_ptr<IMediaStorage> media;
        std::shared_ptr<IPresenceSource> presence;
        std::shared_ptr<IChatWalletSend> walletSend;
        // Where "Save as..." asks for the target file.
        std::shared_ptr<ISaveFileDialog> saveDialog;
        // Opens one's own just-sent files from their bubbles.
        std::shared_ptr<ISafeFileOpener> fileOpener;
        // The room's timeline as opened when its conversation was asked for.
        std::shared_ptr<TimelineReadAhead> readAhead;
    };

    // Our typing goes out with the client's 30-second time-out; while the
    // user goes on typing it is sent again after this long.
    static constexpr std::chrono::seconds kTypingRenewal{20};

    explicit ConversationModel(QObject *parent = nullptr);
    ~ConversationModel() override;

    // Makes this the conversation of one thread (before open): the list
    // shows the thread under its root, the composer writes into it, and our
    // typing goes out only with `sendsTyping`.
    void setThread(std::shared_ptr<const matrix::MatrixEvent> displayEvent,
                   std::shared_ptr<const matrix::MatrixEvent> threadEvent, bool sendsTyping);
    const std::shared_ptr<const matrix::MatrixEvent> &threadEvent() const { return m_threadEvent; }
    const std::shared_ptr<const matrix::MatrixEvent> &threadDisplayEvent() const { return m_threadDisplay; }
    // The thread a message's action asked for last (see threadRequested).
    const std::shared_ptr<const matrix::MatrixEvent> &requestedThreadEvent() const { return m_requestedThread; }
    const std::shared_ptr<const matrix::MatrixEvent> &requestedThreadDisplay() const { return m_requestedDisplay; }

    // From the signed-in scope above this object; false without one.
    Q_INVOKABLE bool open(const QString &roomId);
    void open(Services services, const QString &roomId);
    // Withdraws our typing, stops following the room and drops the list.
    Q_INVOKABLE void close();
    // The names of the services an open conversation lacks, out of those
    // every one needs (the wallet's sending is there only while the wallet
    // layer runs, so it is not among them). Empty when nothing is missing.
    Q_INVOKABLE QStringList missingServices() const;

    QString moneyRecipient() const { return m_moneyRecipient; }
    void setMoneyRecipient(const QString &userId);
    bool walletSendEnabled() const { return m_services.walletSend && !m_saved; }
    // Sends to the direct chat's partner over the view item `context`; the
    // transfer message goes into this conversation (its thread when it is
    // one).
    Q_INVOKABLE void sendMoney(QObject *context);
    // Donates to the sender of the message `eventId` over `context`.
    Q_INVOKABLE void donate(QObject *context, const QString &eventId, const QString &senderId);

    const QString &roomId() const { return m_roomId; }
    bool savedMessages() const { return m_saved; }
    void setSavedMessages(bool saved);
    bool readonly() const { return m_readonly; }
    void setReadonly(bool readonly);
    bool attachmentsEnabled() const { return m_attachmentsEnabled; }
    void setAttachmentsEnabled(bool enabled);
    bool mentionsEnabled() const { return m_mentionsEnabled; }
    void setMentionsEnabled(bool enabled);
    QString phase() const;
    QString userId() const;
    const QString &title() const { return m_title; }
    const QString &avatarUrl() const { return m_avatarUrl; }
    int membersCount() const { return m_membersCount.value_or(-1); }
    int onlineCount() const { return m_onlineCount.value_or(-1); }
    QString typingName() const { return m_typing ? m_typing->name : QString(); }
    int typingOthers() const { return m_typing ? m_typing->others : -1; }
    bool muted() const { return m_muted; }
    bool roomKnown() const { return m_roomKnown; }
    const QStringList &pinnedIds() const { return m_pinnedIds; }
    bool canSend() const { return m_permissions.canSend; }
    bool canReact() const { return m_permissions.canReact; }
    bool canRedactOwn() const { return m_permissions.canRedactOwn; }
    bool canRedactOthers() const { return m_permissions.canRedactOthers; }
    bool canPin() const { return m_permissions.canPin; }
    bool serverUnreachable() const;
    ChatMessagesListBinding *binding() const { return m_binding.get(); }
    ChatMessageActions *actions() const { return m_actions.get(); }
    MessageInputController *composer() const { return m_composer.get(); }
    PinnedRoomHandle *pinnedSource() const;
    TimelineController *timeline() const { return m_timeline.get(); }
    ChatMessagesListWidgetModel *list() const { return m_list.get(); }
    QObject *listObject() const;
    bool ownTyping() const { return m_ownTyping; }

    // The composer's text changed: our typing state follows whether it is empty.
    Q_INVOKABLE void composerTextChanged(const QString &text);
    // Scrolls the list to an event (a pinned message); the same one may be asked again.
    Q_INVOKABLE void jumpToEvent(const QString &eventId);
    // Arrow keys of an idle composer: up edits our newest editable message,
    // else scrolls toward older messages; down scrolls toward newer ones
    // while the list is away from its live end. Both report handled.
    Q_INVOKABLE bool arrowUp();
    Q_INVOKABLE bool arrowDown();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void copyText(const QString &text);

signals:
    void openedChanged();
    void phaseChanged();
    void headerChanged();
    void serverUnreachableChanged();
    // A sync edited or redacted a pinned message: the strip reads them again.
    void pinnedEventsChanged();
    // The message menu's Information for the list item `itemId`.
    void informationRequested(const QString &itemId);
    // A message's thread action: requestedThreadEvent() holds the root.
    void threadRequested();
    // The message menu's Forward for the event `eventId` of room `roomId`.
    void forwardRequested(const QString &roomId, const QString &eventId);
    // The composer's "Send tokens" and a message's Donate: the view calls
    // sendMoney / donate with its item.
    void sendMoneyRequested();
    void donateRequested(const QString &eventId, const QString &senderId);
    // Members who cannot read the message just sent: their names, joined
    // for the text that tells the sender.
    void roomKeyNotShared(const QString &names);

private:
    enum class Phase { searching, notFound, opening, live };
    void setPhase(Phase phase);
    void build();
    void roomFound(matrix::Room *room);
    void updateRoom();
    void readHeader(const matrix::Room &room);
    void readMuted();
    QString roomKeyNotSharedNames(const QStringList &userIds) const;
    void startOnlineCount();
    static QCoro::Task<> findRoom(QPointer<ConversationModel> self, QPointer<matrix::MatrixClient> client,
                                  QString roomId, bool saved);
    static QCoro::Task<> openTimeline(QPointer<ConversationModel> self, QPointer<TimelineController> timeline,
                                      QString roomId, std::optional<QString> threadId,
                                      std::optional<QString> aroundEventId);
    std::optional<QString> threadId() const;
    static QCoro::Task<> countOnline(QPointer<ConversationModel> self, std::shared_ptr<IPresenceSource> source,
                                     QStringList members, std::shared_ptr<bool> alive);
    static QCoro::Task<> sendTyping(QPointer<matrix::MatrixClient> client, QString roomId, bool typing);

    Services m_services;
    QString m_roomId;
    std::shared_ptr<const matrix::MatrixEvent> m_threadEvent;
    QString m_moneyRecipient;
    std::shared_ptr<const matrix::MatrixEvent> m_threadDisplay;
    std::shared_ptr<const matrix::MatrixEvent> m_requestedThread;
    std::shared_ptr<const matrix::MatrixEvent> m_requestedDisplay;
    bool m_threadSendsTyping = true;
    bool m_saved = false;
    bool m_readonly = false;
    bool m_attachmentsEnabled = true;
    bool m_mentionsEnabled = true;
    Phase m_phase = Phase::searching;
    QString m_title;
    QString m_avatarUrl;
    std::optional<int> m_membersCount;
    std::optional<int> m_onlineCount;
    std::optional<TypingLine> m_typing;
    bool m_muted = false;
    bool m_roomKnown = false;
    QStringList m_pinnedIds;
    ConversationPermissions m_permissions;
    bool m_ownTyping = false;
    QElapsedTimer m_typingSent;
    bool m_countingOnline = false;
    bool m_countAgain = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<IMessageListRoom> m_listRoom;
    std::unique_ptr<IFailedSends> m_failedSends;
    std::unique_ptr<IMessageAttachments> m_attachments;
    std::unique_ptr<TimelineController> m_timeline;
    std::unique_ptr<ChatMessagesListWidgetModel> m_list;
    std::unique_ptr<IRoomEventSource> m_eventSource;
    std::unique_ptr<ChatMessagesListBinding> m_binding;
    std::unique_ptr<ChatMessageActions> m_actions;
    std::unique_ptr<MessageInputController> m_composer;
    QPointer<PinnedRoomHandle> m_pinnedSource;
    QMetaObject::Connection m_syncConnection;
    QMetaObject::Connection m_unreachableConnection;
    QMetaObject::Connection m_presenceConnection;
    QMetaObject::Connection m_roomKeyConnection;
};

} // namespace quelt::chat
