#pragma once

#include "ConversationModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class IRoomEventSource;
namespace matrix {
class MatrixClient;
class MatrixEvent;
} // namespace matrix
} // namespace quelt

namespace quelt::chat {

// One thread of a room beside its conversation: opens a `ConversationModel`
// on the thread's root (the list shows the thread, the composer writes into
// it), shows the root message, and counts the thread's messages.
//
// The count is the homeserver's (one page of at most 100 thread relations,
// "+" when there are more) until the loaded timeline holds more thread
// events than that; then the local number shows.
class ThreadModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ConversationModel.h")
    Q_PROPERTY(quelt::chat::ConversationModel *conversation READ conversation NOTIFY openedChanged)
    Q_PROPERTY(QString rootEventId READ rootEventId NOTIFY openedChanged)
    Q_PROPERTY(QString rootSender READ rootSender NOTIFY openedChanged)
    Q_PROPERTY(QString rootText READ rootText NOTIFY openedChanged)
    Q_PROPERTY(int eventsCount READ eventsCount NOTIFY countChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY countChanged)

public:
    struct Count {
        int events = 0;
        bool more = false;
        friend bool operator==(const Count &, const Count &) = default;
    };
    // What shows: the server's count and "+", unless more thread events are
    // loaded here than the server reported.
    static Count shownCount(Count server, int local);
    // Events of `events` in the thread under `rootId`.
    static int localCount(const QList<const matrix::MatrixEvent *> &events, const QString &rootId);

    explicit ThreadModel(QObject *parent = nullptr);
    ~ThreadModel() override;

    // Opens `conversation` on the thread `source`'s message action asked for
    // last; our typing goes out only when `sendsTyping`. False when no
    // thread was asked for or there is no signed-in scope.
    // `source` is the conversation or the room's thread list.
    Q_INVOKABLE bool open(quelt::chat::ConversationModel *conversation, QObject *source, bool sendsTyping);
    // Opens `conversation` on the thread of room `roomId` named by its events'
    // ids (a route's arguments): the events are read from the client first.
    // `displayEventId` may be empty (the thread's root shows). False when
    // the ids are missing or there is no signed-in scope.
    Q_INVOKABLE bool openEvents(quelt::chat::ConversationModel *conversation, const QString &roomId,
                                const QString &displayEventId, const QString &threadEventId, bool sendsTyping);
    // The same with the thread's events and an event source given (tests).
    void open(ConversationModel *conversation, const QString &roomId,
              std::shared_ptr<const matrix::MatrixEvent> displayEvent,
              std::shared_ptr<const matrix::MatrixEvent> threadEvent, bool sendsTyping,
              std::shared_ptr<IRoomEventSource> events);
    // Takes the list to the start of the thread; again on every tap.
    Q_INVOKABLE void goToRoot();

    ConversationModel *conversation() const { return m_conversation; }
    QString rootEventId() const;
    QString rootSender() const;
    QString rootText() const;
    int eventsCount() const { return m_shown.events; }
    bool hasMore() const { return m_shown.more; }

signals:
    void openedChanged();
    void countChanged();

private:
    void recount();
    static QCoro::Task<> fetchAndOpen(QPointer<ThreadModel> self, QPointer<ConversationModel> conversation,
                                      QPointer<matrix::MatrixClient> client, QString roomId, QString displayEventId,
                                      QString threadEventId, bool sendsTyping);
    static QCoro::Task<> fetchServerCount(QPointer<ThreadModel> self, std::shared_ptr<IRoomEventSource> events,
                                          std::shared_ptr<const matrix::MatrixEvent> displayEvent);

    QPointer<ConversationModel> m_conversation;
    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    std::shared_ptr<const matrix::MatrixEvent> m_display;
    std::shared_ptr<const matrix::MatrixEvent> m_thread;
    std::shared_ptr<IRoomEventSource> m_events;
    Count m_server;
    Count m_shown;
};

} // namespace quelt::chat
