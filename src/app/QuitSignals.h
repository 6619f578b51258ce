#pragma once

#include <QObject>

class QSocketNotifier;

namespace quelt {

// Ends the event loop on SIGTERM, SIGINT and SIGHUP, so that the program
// closes the way it does when its window is closed: views go, the databases
// are checkpointed and the log is flushed on the way out. A second signal
// while closing ends the process at once.
class QuitSignals final : public QObject {
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // The signal that asked the program to close; 0 while none did.
    int received() const { return m_received; }

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

} // namespace quelt
