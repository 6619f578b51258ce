#pragma once

#include "EverWallet.h"

#include <optional>
#include <string>
#include <vector>

namespace quelt::walletcore::abi {

// The TON-style wallet contracts. The program carries the published code of
// versions 3 R1, 3 R2, 4 R1, 4 R2 and 5 R1 and checks each against its
// published hash before first use, so an address is never computed from
// wrong code. A kind without carried code raises NotSupported.
class TonWallet {
public:
    enum class Kind { V3R1, V3R2, V4R1, V4R2, V5R1 };

    // Kind from the wallet-type tag ("walletV3R1", …); nullopt for others.
    static std::optional<Kind> fromTag(const std::string &tag);
    static const char *tag(Kind kind);
    static const char *publishedCodeHash(Kind kind);

    // The carried code; throws NotSupported for a kind whose code is not
    // carried, WalletCoreError if the carried code does not have its
    // published hash.
    static const CellRef &code(Kind kind);
    static bool hasCode(Kind kind);
    // Loads and checks every carried code; the wallet layer calls it once at
    // start-up so a damaged build fails there and not at a user's transfer.
    static void verifyCarriedCode();

    // Default wallet id: 698983191 + workchain for versions 3 and 4; for
    // version 5 the client context (version 0, subwallet 0, workchain 0 as
    // the common wallets write it) mixed with the network's global id.
    static std::uint32_t defaultWalletId(Kind kind, std::int32_t workchain, std::int32_t networkGlobalId = -239);

    static CellRef data(Kind kind, const PublicKeyBytes &publicKey, std::uint32_t walletId);
    static CellRef stateInit(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain);
    static StdAddress address(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain);

    // Most messages one transfer carries.
    static std::size_t maxMessages(Kind kind);
    // Valid-until of a wallet's first transfer (seqno 0): the common wallets
    // write all ones there.
    static constexpr std::uint32_t kFirstTransferValidUntil = 0xffffffffu;

    // The body to sign of a transfer sending each message with its mode.
    //  - versions 3 and 4: wallet id, valid-until, seqno, (version 4: the
    //    simple-send op 0), then a mode byte and a reference per message;
    //  - version 5: the signed-external op, wallet id, valid-until, seqno,
    //    the messages as a list of send actions (the ignore-errors mode bit
    //    always set, as an external request must not fail on one message)
    //    and no extended actions.
    static CellRef transferBody(Kind kind, std::uint32_t walletId, std::uint32_t validUntil, std::uint32_t seqno,
                                const std::vector<std::pair<std::uint8_t, CellRef>> &messages);
    // The signed body: versions 3 and 4 put the 64-byte signature in front,
    // version 5 after the request.
    static CellRef signedBody(Kind kind, const CellRef &body, const std::vector<std::uint8_t> &signature);
    // The external message to the wallet's address; `deploy` attaches the
    // state init (a wallet's first transfer).
    static CellRef externalMessage(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain,
                                   const CellRef &signedBody, bool deploy);
};

} // namespace quelt::walletcore::abi
