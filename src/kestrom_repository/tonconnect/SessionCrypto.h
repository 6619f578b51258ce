#pragma once

#include "TextChecks.h"

#include <SecureBytes.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quelt::kestrom::tonconnect {

// A failure to read a session key or to open a bridge message.
class SessionCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The wallet's key pair of one bridge session: an X25519 secret key and its
// public key in lower-case hexadecimal, the session id. Messages are NaCl
// boxes under a fresh nonce, sent as base64 of nonce and box.
//
// The stored form is the Bech32 text of the secret key under the
// human-readable part "x25519_sk"; it reaches nothing but the encrypted
// store. The text form for logs shows the session id alone. Copies share
// one secret, which is wiped when the last copy goes.
class SessionCrypto {
public:
    static inline const QString kHumanReadablePart = QStringLiteral("x25519_sk");
    static constexpr qsizetype kMaxTextLength = 498;
    static constexpr qsizetype kNonceSize = 24;
    static constexpr qsizetype kMaxMessageBytes = 1048576;

    // A fresh key pair.
    static SessionCrypto generate();
    // Throws SessionCryptoError for a text that is no Bech32, has another
    // human-readable part or a key that is not 32 bytes long.
    static SessionCrypto fromText(const QString &text);

    // The stored form; the caller wipes it once written.
    QString toText() const;
    const QString &sessionId() const { return m_sessionId; }
    QString toString() const;

    // Base64 of nonce and box. Throws SessionCryptoError for a receiver key
    // that is not 32 bytes of hexadecimal.
    QString encrypt(const QString &message, const QString &receiverPublicKeyHex) const;
    // The plain text. Throws SessionCryptoError for text that is no base64,
    // holds fewer than the nonce's bytes or more than kMaxMessageBytes, a box
    // that does not open (wrong key, tampered), or a plain text that is no
    // UTF-8.
    QString decrypt(QByteArrayView base64, const QString &senderPublicKeyHex) const;

    // Sessions are the same when their ids are.
    bool operator==(const SessionCrypto &other) const { return m_sessionId == other.m_sessionId; }

private:
    SessionCrypto(std::shared_ptr<const crypto::SecureBytes> secret, QString sessionId)
        : m_secret(std::move(secret)), m_sessionId(std::move(sessionId))
    {
    }

    std::shared_ptr<const crypto::SecureBytes> m_secret;
    QString m_sessionId;
};

} // namespace quelt::kestrom::tonconnect
