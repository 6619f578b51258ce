#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quelt {

// Reads an NFT collection contract's metadata through the wallet: the
// contract's "getJson" getter run locally, its JSON decoded as an object.
class INftCollectionReader {
public:
    virtual ~INftCollectionReader() = default;
    // nullopt when the contract has no state or cannot be read.
    virtual QCoro::Task<std::optional<QJsonObject>> getCollectionJson(QString address) = 0;
};

// The reader used while the wallet cannot run contract getters: no
// collection is readable.
class UnreadableNftCollectionReader final : public INftCollectionReader {
public:
    QCoro::Task<std::optional<QJsonObject>> getCollectionJson(QString) override { co_return std::nullopt; }
};

} // namespace quelt
