#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

struct OlmAccount;

namespace quelt::matrix::e2ee {

class OlmSession;

// This device's long-term Olm identity: Curve25519 and Ed25519 keys, one-time
// keys and the fallback key. Move-only; the memory is wiped on destruction.
class OlmAccount {
public:
    // A fresh account from the system's random source.
    static OlmAccount create();
    // Throws OlmError ("BAD_ACCOUNT_KEY" for a wrong key).
    static OlmAccount unpickle(const QByteArray &pickle, const QByteArray &key);

    OlmAccount(OlmAccount &&) noexcept;
    OlmAccount &operator=(OlmAccount &&) noexcept;
    ~OlmAccount();

    QByteArray pickle(const QByteArray &key) const;
    QString curve25519Key() const;
    QString ed25519Key() const;
    // Unpadded base64 Ed25519 signature over `message`.
    QString sign(const QByteArray &message) const;

    std::size_t maxOneTimeKeys() const;
    void generateOneTimeKeys(std::size_t count);
    // {"curve25519": {key id: key}} of the keys not yet published.
    QJsonObject oneTimeKeys() const;
    void generateFallbackKey();
    // {"curve25519": {key id: key}}, empty when the current one was published.
    QJsonObject unpublishedFallbackKey() const;
    void markKeysAsPublished();
    // Drops the one-time key an inbound session used.
    void removeOneTimeKeys(OlmSession &session);

    ::OlmAccount *raw() const { return m_account; }

private:
    OlmAccount();
    [[noreturn]] void fail() const;
    std::unique_ptr<char[]> m_memory;
    ::OlmAccount *m_account = nullptr;
};

} // namespace quelt::matrix::e2ee
