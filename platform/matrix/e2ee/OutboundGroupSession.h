#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct OlmOutboundGroupSession;

namespace quelt::matrix::e2ee {

// The sending half of a Megolm session. Move-only; wiped on destruction.
class OutboundGroupSession {
public:
    static OutboundGroupSession create();
    static OutboundGroupSession unpickle(const QByteArray &pickle, const QByteArray &key);

    OutboundGroupSession(OutboundGroupSession &&) noexcept;
    OutboundGroupSession &operator=(OutboundGroupSession &&) noexcept;
    ~OutboundGroupSession();

    QByteArray pickle(const QByteArray &key) const;
    QString sessionId() const;
    // The key at the current index, to share with the room's devices.
    QString sessionKey() const;
    quint32 messageIndex() const;
    QByteArray encrypt(const QByteArray &plaintext);

private:
    OutboundGroupSession();
    [[noreturn]] void fail() const;
    std::unique_ptr<char[]> m_memory;
    ::OlmOutboundGroupSession *m_session = nullptr;
};

} // namespace quelt::matrix::e2ee
