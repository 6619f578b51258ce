/*
 * Keeps a fixed list of token entries and finds one of them by its root address.
 */
#include "VenomCustomTokens.h"

namespace quelt {

const QList<kestrom::TokenContractAsset> &venomCustomTokens()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this first call thread-safe.
    static const QList<kestrom::TokenContractAsset> tokens = [] {
        kestrom::TokenContractAsset kombutt;
        kombutt.name = QStringLiteral("Kombutt");
        kombutt.symbol = QStringLiteral("KBUTT");
        kombutt.decimals = 6;
        kombutt.address =
            walletcore::Address(QStringLiteral("0:e6a2ced860ba3e430d9649ff8d434bd91b40a0baab53fd8c3b86ed904c5d103c"));
        kombutt.networkType = QStringLiteral("venom");
        kombutt.networkGroup = QStringLiteral("venom_mainnet");
        kombutt.isCustom = false;
        kombutt.version = kestrom::TokenWalletVersion::tip3;
        kombutt.logoURI = QStringLiteral("assets/icons/wallet_token_kombat.svg");
        return QList<kestrom::TokenContractAsset>{kombutt};
    }();
    return tokens;
}

std::optional<kestrom::TokenContractAsset> venomCustomToken(const walletcore::Address &root)
{
    // The match is returned as a copy, which callers may change without touching the shared list.
    for (const kestrom::TokenContractAsset &token : venomCustomTokens())
        if (token.address == root)
            return token;
    return std::nullopt;
}

} // namespace quelt
