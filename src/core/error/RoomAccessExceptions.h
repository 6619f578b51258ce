#pragma once

#include "TokenRoomData.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {

// An NFT collection that gates a room: its contract address and, once its
// metadata was read, its name and preview picture; the join hint tells users
// without the NFT how to get one.
struct NftRoomCollection {
    QString address;
    std::optional<QString> name;
    std::optional<QString> previewUrl;
    std::optional<QString> joinHint;

    friend bool operator==(const NftRoomCollection &, const NftRoomCollection &) = default;
};

// Joining a room over federation failed because the user holds no NFT of its
// collection. `message` is the server's error message (the collection
// address); `collection`, when set, resolves the collection later.
class FederationJoinNftRoomException : public std::exception {
public:
    using CollectionLoader = std::function<QCoro::Task<std::optional<NftRoomCollection>>()>;

    FederationJoinNftRoomException(QString message, CollectionLoader collection = {})
        : m_message(std::move(message)), m_collection(std::move(collection)),
          m_what(QByteArrayLiteral("FederationJoinNftRoomException: ") + m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    const CollectionLoader &collection() const { return m_collection; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    CollectionLoader m_collection;
    QByteArray m_what;
};

// Joining a token-gated room failed because the user holds too few tokens.
// `tokenData` is absent when the error body did not describe the token.
class JoinTokenRoomException : public std::exception {
public:
    JoinTokenRoomException(QString message, std::optional<TokenRoomData> tokenData)
        : m_message(std::move(message)), m_tokenData(std::move(tokenData)),
          m_what(QByteArrayLiteral("JoinTokenRoomException: ") + m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    const std::optional<TokenRoomData> &tokenData() const { return m_tokenData; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<TokenRoomData> m_tokenData;
    QByteArray m_what;
};

// The server refused to create a room gated by a token of `chain` (its wire
// name: "everscale", "ethereum", "tron" ...).
class TokenRoomBlockchainException : public std::exception {
public:
    explicit TokenRoomBlockchainException(QString chain)
        : m_chain(std::move(chain)), m_what(QByteArrayLiteral("TokenRoomBlockchainException: ") + m_chain.toUtf8())
    {
    }
    const QString &chain() const { return m_chain; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_chain;
    QByteArray m_what;
};

// The server refused to create an NFT-gated room.
class NftRoomBlockchainException : public std::exception {
public:
    const char *what() const noexcept override { return "NftRoomBlockchainException"; }
};

} // namespace quelt
