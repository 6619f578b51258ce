#pragma once

// The chats' NFT readers filled by the wallet: collection metadata read
// through the wallet's NFT repository, and the NFT-room records built on it.

#include <INftCollectionReader.h>
#include <nft/NftRepository.h>

#include <memory>

namespace quelt {

class DiContainer;

class WalletNftCollectionReader final : public INftCollectionReader {
public:
    explicit WalletNftCollectionReader(std::shared_ptr<kestrom::NftRepository> repository);
    // The collection's getJson answer as an object; none when the contract
    // has no state, cannot be run or answers no JSON object.
    QCoro::Task<std::optional<QJsonObject>> getCollectionJson(QString address) override;

private:
    std::shared_ptr<kestrom::NftRepository> m_repository;
};

// Registers the reader under INftCollectionReader and the NFT-room records
// over it under INftRoomRepository. Runs once, at the wallet layer's
// start-up.
void registerWalletNftReaders(DiContainer &container, std::shared_ptr<kestrom::NftRepository> repository);

} // namespace quelt
