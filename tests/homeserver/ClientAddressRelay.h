#pragma once

// Carries the connections of one test process to a homeserver on this host
// from a loopback address of its own (127.x.y.z), byte for byte, on a thread
// of its own. A server counts some limits per client address (sign-ins,
// registrations): each test stands for users on machines of their own, so the
// tests of one run must not share one address's allowance as they would if
// each connected from 127.0.0.1.

#include <QHostAddress>
#include <QThread>
#include <QUrl>

namespace quelt::tesths {

class ClientAddressRelay {
public:
    explicit ClientAddressRelay(QUrl upstream);
    ~ClientAddressRelay();
    ClientAddressRelay(const ClientAddressRelay &) = delete;
    ClientAddressRelay &operator=(const ClientAddressRelay &) = delete;

    // Whether connections to `server` can come from another loopback
    // address: it must be on this host's IPv4 loopback.
    static bool canRelay(const QUrl &server);

    // Listens on 127.0.0.1; the reason when it cannot.
    QString start();
    // Where the test's machine finds the server now.
    QUrl address() const;
    // The address the server sees the connections come from.
    QHostAddress clientAddress() const { return m_clientAddress; }

private:
    class Worker;
    QUrl m_upstream;
    QHostAddress m_clientAddress;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace quelt::tesths
