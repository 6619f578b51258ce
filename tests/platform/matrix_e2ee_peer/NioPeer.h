#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace quelt::matrix::test {

// One matrix-nio client in a child process (tests/peers/nio/nio_peer.py),
// spoken to one JSON line at a time. While it waits for an answer the event
// loop keeps running, so clients of the test process go on syncing.
class NioPeer {
public:
    NioPeer();
    // A peer run from another script that speaks the same protocol (one that
    // extends nio_peer.py with commands of its own).
    explicit NioPeer(const QString &script);
    ~NioPeer();
    NioPeer(const NioPeer &) = delete;
    NioPeer &operator=(const NioPeer &) = delete;

    // Whether /usr/bin/python3 can import nio and olm; the reason when not.
    static QString unavailableReason();

    bool start();
    // Sends one command and waits up to `waitMs` for its answer. A failed
    // command, a dead process or no answer in time gives
    // {"ok": false, "error": …}.
    QJsonObject call(const QString &command, QJsonObject arguments = {}, int waitMs = 60'000);
    // Everything the peer wrote to its error output so far (for failure
    // messages).
    QString diagnostics();

private:
    QProcess m_process;
    QByteArray m_pending;
    QString m_stderr;
};

} // namespace quelt::matrix::test
