#pragma once

#include "INftCollectionReader.h"

#include <QHash>
#include <QStringList>

#include <stdexcept>

namespace quelt::test {

// Collection metadata by contract address; addresses without an entry are
// unreadable. Every read is logged.
class FakeNftCollectionReader final : public INftCollectionReader {
public:
    QHash<QString, QJsonObject> metadata;
    QStringList reads;

    QCoro::Task<std::optional<QJsonObject>> getCollectionJson(QString address) override
    {
        reads << address;
        if (!metadata.contains(address))
            co_return std::nullopt;
        co_return metadata.value(address);
    }
};

} // namespace quelt::test
