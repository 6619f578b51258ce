#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct OlmInboundGroupSession;

namespace quelt::matrix::e2ee {

struct GroupPlaintext {
    QByteArray plaintext;
    quint32 messageIndex = 0;
};

// The receiving half of a Megolm session. Move-only; wiped on destruction.
class InboundGroupSession {
public:
    // From an "m.room_key" session key (signed by the sender).
    static InboundGroupSession create(const QString &sessionKey);
    // From an exported key (forwarded, backed up or imported).
    static InboundGroupSession import(const QString &exportedKey);
    static InboundGroupSession unpickle(const QByteArray &pickle, const QByteArray &key);

    InboundGroupSession(InboundGroupSession &&) noexcept;
    InboundGroupSession &operator=(InboundGroupSession &&) noexcept;
    ~InboundGroupSession();

    QByteArray pickle(const QByteArray &key) const;
    QString sessionId() const;
    quint32 firstKnownIndex() const;
    // The exported key at `index` (at least the first known index).
    QString exportAt(quint32 index) const;
    // Throws OlmError ("OLM_UNKNOWN_MESSAGE_INDEX", "BAD_MESSAGE_MAC" …).
    GroupPlaintext decrypt(const QByteArray &ciphertext);

private:
    InboundGroupSession();
    [[noreturn]] void fail() const;
    std::unique_ptr<char[]> m_memory;
    ::OlmInboundGroupSession *m_session = nullptr;
};

} // namespace quelt::matrix::e2ee
