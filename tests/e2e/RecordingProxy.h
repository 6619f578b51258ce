#pragma once

// A loopback HTTP proxy in front of the scenario's homeserver, on a thread
// of its own so that a busy window does not delay it: the program is
// pointed at its address as at the server itself, and for each exchange it
// notes when the request went to the server, when the server's answer came
// back and when it was handed on. Discovery is answered here ("no
// document"), so that the address typed is the one the program keeps.
// The way to the server can be cut, as when the server is down or the
// network fails: every request is then turned away unanswered.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>

namespace quelt::test {

class RecordingProxy {
public:
    using Clock = std::chrono::steady_clock;

    struct Exchange {
        QByteArray method;
        QString target; // path and query, as asked
        int status = 0;
        Clock::time_point forwarded;
        Clock::time_point answered;
        Clock::time_point delivered;
        QByteArray body; // the answer's body, kept for the paths asked for
        bool turnedAway = false; // never reached the server: the way was cut
        bool answerLost = false; // the server answered, the program never heard it
    };

    explicit RecordingProxy(QUrl upstream);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy &) = delete;
    RecordingProxy &operator=(const RecordingProxy &) = delete;

    // Listens on 127.0.0.1; false when it cannot.
    bool start();
    QUrl address() const;
    // Refuses every connection (and cuts the open ones) until set up again
    // on the same address; false when the address cannot be taken again.
    bool setDown(bool down);
    // Answers whose path contains `fragment` keep their bodies.
    void keepBodiesOf(const QString &fragment);
    QList<Exchange> exchanges() const;
    // While cut, each request is read and its connection closed without
    // an answer, and the connections open when it was cut are closed.
    void setCut(bool cut);
    // The next request whose path contains `fragment` reaches the server,
    // but its connection is closed before the answer is handed on.
    void loseNextAnswerOf(const QString &fragment);
    // The exchanges whose path contains `fragment`.
    QList<Exchange> exchangesOf(const QString &fragment) const;

private:
    class Worker;
    QUrl m_upstream;
    QThread m_thread;
    Worker *m_worker = nullptr;
    mutable QMutex m_mutex;
    QList<Exchange> m_exchanges;
    QString m_keep;
    quint16 m_port = 0;
    friend class Worker;
};

} // namespace quelt::test
