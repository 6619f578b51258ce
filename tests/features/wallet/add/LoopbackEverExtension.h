/*
 * Plays the server side of the wallet calls in memory. mountOn installs handle as the server's
 * extension, and handle picks its answer by path and method: first the requests that need no
 * session, then those that act for request.userId. A wallet POST has to pass verified before it
 * reaches the binding map, while bind and keepSeedPhrase let a test fill the maps directly and the
 * getters let it look at what the requests left behind. One mutex guards this shared state, which
 * lasts as long as the object.
 */
#pragma once

// The homeserver's blockchain extension as the test homeserver carries it:
// the chains it supports, the wallet bindings per chain (each proof checked:
// the caller's session, a fresh time stamp and the signature: Ed25519 under
// signature id 42 for Everscale, a personal message for Ethereum, secp256k1
// over the payload's SHA-256 for Tron, each by the key of the address it
// binds), the user secrets and the key-value settings, kept per user.
// Thread-safe: the homeserver calls it on its own threads.

#include "TestHomeserver.h"

#include <ChainKeys.h>
#include <Ed25519.h>
#include <EthereumAddress.h>
#include <Hashes.h>
#include <PersonalMessage.h>
#include <Secp256k1.h>
#include <TronAddress.h>
#include <keystore/Signing.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>

namespace quelt::test {

class LoopbackEverExtension {
public:
    using Request = tesths::TestHomeserver::ExtensionRequest;
    using Response = tesths::TestHomeserver::ExtensionResponse;

    struct Binding {
        QString address;
        QString publicKey;
    };

    // The installed handler captures this, so the object has to outlive the server's use of it.
    void mountOn(tesths::TestHomeserver &server)
    {
        server.setExtension([this](const Request &request) { return handle(request); });
    }

    // The chains "_ever/blockchains" names (wire names, "everscale",
    // "ethereum", "tron", ...); none answers 404, as a server that does not
    // say.
    void setBlockchains(QStringList chains)
    {
        QMutexLocker lock(&m_mutex);
        m_blockchains = std::move(chains);
    }

    // Answers binding requests with 403 from now on.
    void refuseBindings(bool refuse)
    {
        QMutexLocker lock(&m_mutex);
        m_refuse = refuse;
    }
    // Binds without a proof, as an earlier session would have.
    void bind(const QString &userId, const QString &address, const QString &chain = QStringLiteral("everscale"))
    {
        QMutexLocker lock(&m_mutex);
        // Replaces an earlier binding of the same user and chain. The public key stays empty
        // because no proof supplied one, and the chain name is stored without the knownChain check
        // that requests go through.
        m_bindings[bindingKey(userId, chain)] = Binding{address, {}};
    }
    std::optional<Binding> binding(const QString &userId, const QString &chain = QStringLiteral("everscale")) const
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_bindings.constFind(bindingKey(userId, chain));
        // The value is copied while the lock is held, so the caller can keep it while server
        // threads change the map; an iterator or reference handed out instead could dangle.
        return found == m_bindings.cend() ? std::nullopt : std::optional<Binding>(*found);
    }
    std::optional<QByteArray> secrets(const QString &userId) const
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_secrets.constFind(userId);
        return found == m_secrets.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    // The key is expected in its decoded form, because handle percent-decodes the path before
    // storing: a PUT to "user-settings/kv/a%20b" is found here as "a b".
    std::optional<QByteArray> setting(const QString &userId, const QString &key) const
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_settings.constFind(userId + QLatin1Char('\n') + key);
        return found == m_settings.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    // The sealed phrase kept for password sign-in.
    void keepSeedPhrase(const QString &userId, const QString &sealed)
    {
        QMutexLocker lock(&m_mutex);
        m_seedPhrases[userId] = sealed;
    }
    // Proofs that did not verify.
    int rejectedProofs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_rejected;
    }

    // The order of the branches is part of the behaviour: what stands above the userId check is
    // answered without a session, and a known path with a method that no branch takes falls
    // through to the last 404.
    Response handle(const Request &request)
    {
        // Cuts seven characters by length, without comparing them, so "/_ever/user-wallet" becomes
        // "user-wallet".
        const QString path = request.path.mid(QStringLiteral("/_ever/").size());
        if (path == QLatin1String("enabled"))
            return json({});
        // Held until the answer is built, so a request is one step for other threads. The mutex is
        // not recursive: calling bind, binding or another locking member from below this line
        // would deadlock.
        QMutexLocker lock(&m_mutex);
        if (path == QLatin1String("blockchains") && request.method == QLatin1String("GET")) {
            if (m_blockchains.isEmpty())
                return error(404, "M_UNRECOGNIZED");
            return Response{200, QJsonDocument(QJsonArray::fromStringList(m_blockchains)).toJson(QJsonDocument::Compact),
                            "application/json"};
        }
        if (path == QLatin1String("user-secrets/user-auth") && request.method == QLatin1String("GET")) {
            // Asked without a session: the sealed login kept under this lookup key.
            const QString key = request.query.queryItemValue(QStringLiteral("auth-key"), QUrl::FullyDecoded);
            // Secrets are filed by user id but asked for by lookup key, hence the scan through the
            // stored documents. The map runs in user id order, so if two users stored the same
            // key, the lower id answers: "@a:h" before "@b:h".
            for (const QByteArray &document : std::as_const(m_secrets)) {
                const QJsonObject object = QJsonDocument::fromJson(document).object();
                if (object.value(QStringLiteral("auth_key")).toString() == key)
                    return json({{QStringLiteral("result"), object.value(QStringLiteral("auth")).toString()}});
            }
            return error(404, "M_NOT_FOUND");
        }
        // The branches below read or write under request.userId, so they rely on it being
        // non-empty. An unknown path without a session therefore gets 401 rather than 404.
        if (request.userId.isEmpty())
            return error(401, "M_MISSING_TOKEN");
        if (path == QLatin1String("user-wallet/list") && request.method == QLatin1String("GET")) {
            // Every chain's binding of "matrix_user_id", else the caller's.
            QString user = request.query.queryItemValue(QStringLiteral("matrix_user_id"), QUrl::FullyDecoded);
            if (user.isEmpty())
                user = request.userId;
            QJsonArray wallets;
            for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) {
                // Splits the key made by bindingKey: "@u:h", a line feed and "tron" give the user
                // "@u:h" here and the chain "tron" below. A user without bindings gets 200 with an
                // empty array, not an error.
                if (it.key().section(QLatin1Char('\n'), 0, 0) == user)
                    wallets.append(QJsonObject{{QStringLiteral("address"), it->address},
                                               {QStringLiteral("blockchain"), it.key().section(QLatin1Char('\n'), 1)}});
            }
            return json({{QStringLiteral("result"), wallets}});
        }
        if (path == QLatin1String("user-wallet")) {
            const QString chain = request.query.queryItemValue(QStringLiteral("blockchain"));
            // Checked before the method is looked at, so a GET, DELETE or POST for an unlisted
            // chain gets 400 and leaves the map alone.
            if (!knownChain(chain))
                return error(400, "M_INVALID_PARAM");
            if (request.method == QLatin1String("GET")) {
                // Anyone's binding by "matrix_user_id", else the caller's.
                QString user = request.query.queryItemValue(QStringLiteral("matrix_user_id"), QUrl::FullyDecoded);
                const bool someone = !user.isEmpty();
                if (!someone)
                    user = request.userId;
                const auto found = m_bindings.constFind(bindingKey(user, chain));
                // The two missing cases differ: a user named in the query who has no binding gives
                // 404, while a caller asking about themselves gets 200 with the text "None" as the
                // address.
                if (someone && found == m_bindings.cend())
                    return error(404, "M_NOT_FOUND");
                return json({{QStringLiteral("result"),
                              found == m_bindings.cend() ? QStringLiteral("None") : found->address},
                             {QStringLiteral("blockchain"), chain}});
            }
            if (request.method == QLatin1String("DELETE")) {
                // Removing a missing key does nothing, so deleting twice succeeds both times.
                m_bindings.remove(bindingKey(request.userId, chain));
                return json({});
            }
            if (request.method == QLatin1String("POST")) {
                // Stands before the proof is looked at, so a refused request does not raise the
                // count that rejectedProofs returns.
                if (m_refuse)
                    return error(403, "M_FORBIDDEN");
                const auto binding = verified(chain, request.body);
                if (!binding) {
                    // A failed proof leaves the user's earlier binding in place.
                    ++m_rejected;
                    return error(400, "M_INVALID_SIGNATURE");
                }
                // Filed under the session's user; the proof supplies the address and key but has
                // no say in whose binding it becomes.
                m_bindings[bindingKey(request.userId, chain)] = *binding;
                return json({});
            }
        }
        if (path == QLatin1String("user-secrets/seed-phrase") && request.method == QLatin1String("GET")) {
            const auto found = m_seedPhrases.constFind(request.userId);
            if (found == m_seedPhrases.cend())
                return error(404, "M_NOT_FOUND");
            return json({{QStringLiteral("result"), *found}});
        }
        if (path == QLatin1String("user-secrets") && request.method == QLatin1String("POST")) {
            // The body is kept byte for byte and not parsed, so secrets returns just what the
            // client sent. A later POST replaces it.
            m_secrets[request.userId] = request.body;
            return json({});
        }
        if (path == QLatin1String("user-secrets") && request.method == QLatin1String("DELETE")) {
            m_secrets.remove(request.userId);
            return json({});
        }
        if (path.startsWith(QLatin1String("user-settings/kv/"))) {
            // The stored key starts with the user id, which keeps equal setting names of two users
            // apart. setting must build it the same way to find the entry.
            const QString key = request.userId + QLatin1Char('\n')
                + QUrl::fromPercentEncoding(path.mid(QStringLiteral("user-settings/kv/").size()).toUtf8());
            if (request.method == QLatin1String("PUT")) {
                m_settings[key] = request.body;
                return json({});
            }
            if (request.method == QLatin1String("GET")) {
                const auto found = m_settings.constFind(key);
                if (found == m_settings.cend())
                    return error(404, "M_NOT_FOUND");
                // The stored body comes back as a text, not as nested JSON: a PUT of {"a":1} is
                // read as {"value":"{\"a\":1}"}.
                return json({{QStringLiteral("value"), QString::fromUtf8(*found)}});
            }
        }
        return error(404, "M_UNRECOGNIZED");
    }

private:
    static QString bindingKey(const QString &userId, const QString &chain) { return userId + QLatin1Char('\n') + chain; }
    static bool knownChain(const QString &chain)
    {
        // The names are matched exactly, including case. A chain added here also needs its place
        // in verified, where a name without a branch of its own is checked as an Ethereum personal
        // message.
        for (const char *name : {"everscale", "venom", "ethereum", "arbitrum", "bsc", "tron"})
            if (chain == QLatin1String(name))
                return true;
        return false;
    }

    // The binding a proof asks for when it verifies: signed by the key of
    // the address it names (Everscale: the given key, under signature id
    // 42), over a time stamp at most a minute old.
    static std::optional<Binding> verified(const QString &chain, const QByteArray &body)
    {
        // Malformed JSON or Base64 raises no error: it ends as an empty object with an empty
        // address, which the check below turns into a failed proof.
        const QJsonObject proof = QJsonDocument::fromJson(body).object();
        // The signature is checked over these decoded bytes as they came. Parsing and writing the
        // JSON again could change spacing or key order and break a good signature.
        const QByteArray payload = QByteArray::fromBase64(proof.value(QStringLiteral("data")).toString().toLatin1());
        const QString publicKey = proof.value(QStringLiteral("public_key")).toString();
        QString signatureText = proof.value(QStringLiteral("signature")).toString();
        // fromHex skips characters that are not hex digits, but the 0 of "0x" is one, so leaving
        // the prefix on would add a digit and spoil the length.
        if (signatureText.startsWith(QLatin1String("0x")))
            signatureText = signatureText.mid(2);
        const QByteArray signature = QByteArray::fromHex(signatureText.toLatin1());
        const QJsonObject signedData = QJsonDocument::fromJson(payload).object();
        const QString address = signedData.value(QStringLiteral("address")).toString();
        // Age in milliseconds, negative for a stamp ahead of this clock. The window is a minute
        // either way: 30 s ahead gives -30000 and passes, 61 s old gives 61000 and fails. A
        // missing stamp reads as 0 and is far too old.
        const qint64 age = QDateTime::currentMSecsSinceEpoch()
            - qint64(signedData.value(QStringLiteral("timestamp")).toDouble());
        if (address.isEmpty() || age < -60'000 || age > 60'000)
            return std::nullopt;
        bool signedByAddress = false;
        if (chain == QLatin1String("everscale") || chain == QLatin1String("venom")) {
            signedByAddress = crypto::Ed25519::verify(QByteArray::fromHex(publicKey.toLatin1()),
                                                      walletcore::keystore::Signing::withSignatureId(payload, 42),
                                                      signature);
        } else if (chain == QLatin1String("tron")) {
            const QByteArray digest = crypto::Hashes::sha256(payload);
            // 64 bytes of signature and one recovery byte. Another length leaves signedByAddress
            // false, so the proof fails.
            if (signature.size() == 65) {
                // The recovery byte as an index, or with the 27 that Ethereum-style
                // signers add.
                const int v = quint8(signature.at(64));
                // Both forms of the last byte lead to the same index: 28 becomes 1, and 1 stays 1.
                // The address is then derived from the recovered key without its first byte and
                // must equal the signed text exactly.
                const auto key = crypto::Secp256k1::recover(digest, signature.left(64), v >= 27 ? v - 27 : v);
                signedByAddress = key && chains::TronAddress::base58FromPublicKey(key->mid(1)) == address;
            }
        } else {
            const auto signer = chains::PersonalMessage::recoverAddress(payload, signature);
            const auto named = chains::EthereumAddress::parse(address);
            // Both sides are compared as address values, not as text. A failed recovery or an
            // address that does not parse counts as a failed proof.
            signedByAddress = signer && named && *signer == *named;
        }
        if (!signedByAddress)
            return std::nullopt;
        // For the chains whose key is recovered from the signature, publicKey took no part in the
        // check; it is stored as sent and is empty when the body leaves it out.
        return Binding{address, publicKey};
    }
    static Response json(const QJsonObject &object, int status = 200)
    {
        return Response{status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
    }
    static Response error(int status, const char *code)
    {
        // The code goes into "errcode", the field Matrix clients tell errors apart by; the
        // readable "error" text stays empty.
        return json({{QStringLiteral("errcode"), QString::fromLatin1(code)}, {QStringLiteral("error"), QString()}},
                    status);
    }

    // Mutable because the const getters have to lock it too.
    mutable QMutex m_mutex;
    bool m_refuse = false;
    int m_rejected = 0;
    QStringList m_blockchains;
    // Keyed by user id, a line feed and the chain.
    QMap<QString, Binding> m_bindings;
    // Raw request bodies by user id; handle parses them when a lookup key is asked for.
    QMap<QString, QByteArray> m_secrets;
    QMap<QString, QString> m_seedPhrases;
    QMap<QString, QByteArray> m_settings;
};

} // namespace quelt::test
