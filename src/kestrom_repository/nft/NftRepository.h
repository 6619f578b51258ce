#pragma once

// Reads an account's NFTs from the network through the contracts' own
// getters, run locally on the wallet core: the index-hash contract names the
// code hash of the owner's index contracts, each index names its NFT and
// collection, and the NFT's and the collection's getJson answer their
// metadata. Every read uses the current transport and answers none on any
// failure (after a debug line), so a caller skips what it cannot read.

#include "TransportRepositoryImpl.h"

#include <Address.h>
#include <IKestromCore.h>
#include <JsonRecord.h>

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace quelt::kestrom {

// Where an NFT index points; either part may be missing.
struct NftIndexInfo {
    std::optional<Address> nft;
    std::optional<Address> collection;
    bool operator==(const NftIndexInfo &) const = default;
};

// The metadata fields that are read; each is none when absent or of another
// type. `previewSource` is kept only as an https address without user
// information: anything else is not loaded.
struct NftMetadata {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> previewSource;
    bool operator==(const NftMetadata &) const = default;
};

// The metadata object's fields; none when `json` is no object.
std::optional<NftMetadata> readNftMetadata(const walletcore::Json &json);
// Whether an image address may be fetched: https, a host, no credentials.
bool isSafePreviewSource(const QString &source);
// A decimal unsigned 256-bit number as 64 lower-case hexadecimal digits,
// left-padded; none for anything else.
std::optional<QString> codeHashFromDecimal(const QString &decimal);

// The index-hash contract of each kind of network (a setting).
struct NftSettings {
    QString indexHashAddress = QStringLiteral("0:b5c6d8226ebf452d2dbb1e6f957347fedaa5c3ac93fd8250ee6899a660c0297b");
    QString venomIndexHashAddress =
        QStringLiteral("0:3a3631a51b6ef55853007f92491349ec56559c2e08736bd054b3b5f0ab50f5c7");
};

class NftRepository {
public:
    static constexpr std::uint32_t kIndexPageSize = 100;

    NftRepository(IKestromCore &core, TransportRepositoryImpl &transports, NftSettings settings = {});

    // The code hash of `owner`'s index contracts (64 lower-case hexadecimal
    // digits), from the index-hash contract's indexCodeHash getter.
    QCoro::Task<std::optional<QString>> getCollectionAddressHash(Address owner);
    // The first page of index contracts with that code hash, in the order
    // the network answers; none when the network fails.
    QCoro::Task<std::optional<std::vector<Address>>> getIndexAddresses(QString codeHash);
    QCoro::Task<std::optional<NftIndexInfo>> getNftAddress(Address index);
    QCoro::Task<std::optional<walletcore::Json>> getNftJson(Address nft);
    QCoro::Task<std::optional<walletcore::Json>> getCollectionJson(Address collection);

    // The ABIs the getters run with.
    static const std::string &indexHashAbi();
    static const std::string &indexAbi();
    static const std::string &jsonAbi();

private:
    IKestromCore &m_core;
    TransportRepositoryImpl &m_transports;
    NftSettings m_settings;
};

} // namespace quelt::kestrom
