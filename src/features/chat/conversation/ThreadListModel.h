#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class ChatMessagesListBinding;
class IAppSettingsRepository;
class IRoomEventSource;
namespace matrix {
class MatrixClient;
class MatrixEvent;
struct ThreadRoots;
struct RelationsChunk;
struct RelationsQuery;
} // namespace matrix
} // namespace quelt

namespace quelt::chat {

// Where the thread list reads from: the room's thread roots and an event's
// relations (the client in the app, a fake in tests).
class IThreadListSource {
public:
    virtual ~IThreadListSource() = default;
    virtual QString ownUserId() const = 0;
    // The member's name in the room, else the id.
    virtual QString displayName(const QString &roomId, const QString &userId) const { (void)roomId; return userId; }
    virtual QCoro::Task<matrix::ThreadRoots> threads(QString roomId, int limit, QString from) = 0;
    virtual QCoro::Task<matrix::RelationsChunk> relations(QString roomId, QString eventId,
                                                          matrix::RelationsQuery query) = 0;
};

// The threads of one room, a page of 50 roots at a time, with the "All" /
// "My discussions" filter (stored under the "threads_filter" preference).
//
// Each root costs a few requests (its newest edit by its sender, its thread
// page, with the filter the thread's oldest event); those run for several
// roots at once, and the threads still appear in the server's order, each as
// soon as it and those before it are ready. While a page loads, reload,
// next page and filter changes do nothing.
class ThreadListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{ eventId, sender, senderName, body, ts, own, count, more, dateTitle }]
    Q_PROPERTY(QVariantList threads READ threads NOTIFY changed)
    // "idle", "loading", "success" or "error".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // "all" or "selfStarted".
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    Q_PROPERTY(bool allLoaded READ allLoaded NOTIFY changed)
    // The roots as the conversation's message list draws them (the server's
    // first lowest, date titles between days), each with its reactions and
    // thread summary.
    Q_PROPERTY(quelt::ChatMessagesListBinding *messages READ messages CONSTANT)

public:
    static constexpr int kPageSize = 50;
    // Roots worked on at once.
    static constexpr int kParallelRoots = 10;

    struct Thread {
        std::shared_ptr<const matrix::MatrixEvent> display;
        std::shared_ptr<const matrix::MatrixEvent> root;
        int count = 0;
        bool more = false;
    };

    explicit ThreadListModel(QObject *parent = nullptr);
    ~ThreadListModel() override;

    // From the signed-in scope above this object; false without one.
    Q_INVOKABLE bool start(const QString &roomId);
    void start(std::shared_ptr<IThreadListSource> source, IAppSettingsRepository *settings, const QString &roomId);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadNext();
    Q_INVOKABLE void applyFilter(const QString &filter);
    // The thread at `index` was tapped: requestedThread*() hold it, then
    // `threadChosen`.
    Q_INVOKABLE void choose(int index);
    // The same for the thread whose root (as shown) has this id.
    Q_INVOKABLE void chooseEvent(const QString &eventId);

    QVariantList threads() const;
    ChatMessagesListBinding *messages() const { return m_messages.get(); }
    const QList<Thread> &items() const { return m_items; }
    QString state() const;
    const QString &filter() const { return m_filter; }
    bool allLoaded() const { return m_allLoaded; }
    bool isLoading() const { return m_state == State::loading; }
    const QString &roomId() const { return m_roomId; }
    const std::shared_ptr<const matrix::MatrixEvent> &requestedThreadEvent() const { return m_requestedRoot; }
    const std::shared_ptr<const matrix::MatrixEvent> &requestedThreadDisplay() const { return m_requestedDisplay; }

    // What the list shows for a root: its newest edit by its own sender
    // applied (the root's id, sender and time stay), from the root's
    // "m.replace" relations (newest first).
    static matrix::MatrixEvent displayEvent(const matrix::MatrixEvent &root, const QList<matrix::MatrixEvent> &edits);

signals:
    void changed();
    void threadChosen();

private:
    enum class State { idle, loading, success, error };
    void load();
    void publishMessages();
    static QCoro::Task<> loadPage(QPointer<ThreadListModel> self, std::shared_ptr<IThreadListSource> source,
                                  QString roomId, QString from, bool selfStarted, std::shared_ptr<int> generation,
                                  int ownGeneration);
    static QCoro::Task<std::optional<Thread>> loadThread(std::shared_ptr<IThreadListSource> source, QString roomId,
                                                         matrix::MatrixEvent root, bool selfStarted);

    std::shared_ptr<IThreadListSource> m_source;
    QPointer<IAppSettingsRepository> m_settings;
    QString m_roomId;
    QString m_filter = QStringLiteral("all");
    State m_state = State::idle;
    std::optional<QString> m_nextBatch;
    bool m_allLoaded = false;
    QList<Thread> m_items;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    std::shared_ptr<const matrix::MatrixEvent> m_requestedRoot;
    std::shared_ptr<const matrix::MatrixEvent> m_requestedDisplay;
    // Where the bubbles load their reactions and thread replies from.
    std::unique_ptr<IRoomEventSource> m_eventSource;
    std::unique_ptr<ChatMessagesListBinding> m_messages;
};

} // namespace quelt::chat
