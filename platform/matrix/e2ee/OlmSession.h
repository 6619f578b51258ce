#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct OlmSession;

namespace quelt::matrix::e2ee {

class OlmAccount;

// One Olm message: type 0 is a pre-key message, 1 a normal one.
struct OlmMessage {
    int type = 0;
    QByteArray body;
};

// A one-to-one Olm ratchet with one device. Move-only; wiped on destruction.
class OlmSession {
public:
    static OlmSession createOutbound(const OlmAccount &account, const QString &theirIdentityKey,
                                     const QString &theirOneTimeKey);
    // From a pre-key message (`theirIdentityKey` checked when not empty).
    // The account's one-time key is not removed here.
    static OlmSession createInbound(const OlmAccount &account, const QString &theirIdentityKey,
                                    const QByteArray &preKeyMessage);
    static OlmSession unpickle(const QByteArray &pickle, const QByteArray &key);

    OlmSession(OlmSession &&) noexcept;
    OlmSession &operator=(OlmSession &&) noexcept;
    ~OlmSession();

    QByteArray pickle(const QByteArray &key) const;
    QString sessionId() const;
    // True when a pre-key message belongs to this session.
    bool matchesInbound(const QString &theirIdentityKey, const QByteArray &preKeyMessage) const;
    OlmMessage encrypt(const QByteArray &plaintext);
    // Throws OlmError ("BAD_MESSAGE_MAC" …).
    QByteArray decrypt(const OlmMessage &message);

    ::OlmSession *raw() const { return m_session; }

private:
    OlmSession();
    [[noreturn]] void fail() const;
    std::unique_ptr<char[]> m_memory;
    ::OlmSession *m_session = nullptr;
};

} // namespace quelt::matrix::e2ee
