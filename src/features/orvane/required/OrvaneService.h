#pragma once

#include "OrvaneQuest.h"

#include "HttpTransport.h"
#include "SessionAuthorizer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace quelt {
class Clock;
}

namespace quelt::orvane {

// The quest server refused the address given for the participant quest.
class ConfirmWalletInvalidAddressException : public std::exception {
public:
    const char *what() const noexcept override { return "ConfirmWalletInvalidAddressException"; }
};

// The quest server answered the address with a status other than 200 or 400.
class ConfirmWalletFailedException : public std::exception {
public:
    const char *what() const noexcept override { return "Exception"; }
};

// The client of the homeserver's quest API for the five required steps: which
// of them the user has passed, as five task rows, and the participant's
// address. One per signed-in scope, bound to that scope's session; a load
// starts when it is made. UI thread only.
//
// Loads may overlap. Each carries a sequence number: an answer older than
// the one shown is dropped, and `isLoading` stays set until the last running
// load has ended. A failed load keeps the tasks shown.
class OrvaneService : public QObject {
    Q_OBJECT
public:
    // A quest list is a few records; anything far larger is refused unread.
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

    struct Options {
        std::chrono::milliseconds answerLimit{35'000};
        // Where the load's failures are printed; the debug log unless set.
        std::function<void(const QString &)> print;
        bool loadAtStart = true;
    };

    // `clock` outlives the service; a request still running keeps the
    // transport.
    OrvaneService(matrix::SessionAuthorizer session, std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock,
                  QObject *parent = nullptr);
    OrvaneService(matrix::SessionAuthorizer session, std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock,
                  Options options, QObject *parent = nullptr);
    ~OrvaneService() override;

    // Empty until a load has succeeded; then always five tasks in order.
    const QList<OrvaneTask> &tasks() const { return m_tasks; }
    bool isLoading() const { return m_running > 0; }
    // The last load that ended brought no task list (an error answer, no
    // answer, an unreadable one); and whether that was because the
    // homeserver does not know the quest API at all.
    bool lastLoadFailed() const { return m_lastLoadFailed; }
    bool questApiMissing() const { return m_questApiMissing; }

    // Never fails; notifies when it starts, when it sets new tasks and when
    // it ends.
    QCoro::Task<> loadQuests();
    // Sends the (trimmed) address. On 200 a reload is started and not
    // awaited; 400 throws ConfirmWalletInvalidAddressException, another
    // status ConfirmWalletFailedException; a request that cannot be sent
    // throws the transport's error.
    QCoro::Task<> confirmWallet(QString address);

    // Late answers change nothing once disposed.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The quest API's address of `path` below the session's homeserver.
    QUrl endpoint(const QByteArray &path) const;

signals:
    void changed();

private:
    static QCoro::Task<> runLoad(QPointer<OrvaneService> self, quint64 sequence);
    void print(const QString &line) const;

    matrix::SessionAuthorizer m_session;
    std::shared_ptr<matrix::IHttpTransport> m_transport;
    Clock &m_clock;
    Options m_options;
    QList<OrvaneTask> m_tasks;
    quint64 m_nextSequence = 0;
    quint64 m_shownSequence = 0;
    int m_running = 0;
    bool m_lastLoadFailed = false;
    bool m_questApiMissing = false;
    bool m_disposed = false;
};

} // namespace quelt::orvane
