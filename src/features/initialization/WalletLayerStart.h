#pragma once

#include "InitializationRepository.h"

#include <KestromHelper.h>

#include <QSettings>

#include <memory>

namespace quelt {

class Matrix;
class ISecureStorage;
namespace matrix {
class IHttpTransport;
}

// The wallet layer's settings read from the preferences: the time server
// ("wallet/ntp_host", "wallet/ntp_port"), the presets and token-info
// hosts ("wallet/presets_base_url", "wallet/token_info_base_url"), the
// TON Connect bridge ("wallet/tonconnect_bridge_url") and the host of the
// wallet's universal links ("wallet/universal_link_host"); the
// defaults stand where a key is absent. The service fee's recipients
// ("wallet/fee_recipient_venom", "wallet/fee_recipient_other") have no
// default: unset, transfers pay no fee.
kestrom::KestromHelperOptions walletOptionsFromPreferences(const QSettings &preferences);

// What the application's wallet step runs (InitializationRepository's
// web3Start): a new wallet-layer facade, awaited, and then the registrations
// the application makes over it: the facade itself (IKestromHelper, for the
// lifecycle's dispose), the repository hub, the account provider, the NFT
// repository and provider with the chats' NFT readers, the wallet's access to
// its keystore (signing the binding proofs, the seed of the current account),
// the server-stored settings and the recovery key kept there, the homeserver
// extension's repository, and the sign-out steps of the wallet.
//
// `base` gives the secure store, the HTTP transport and the clock; the
// Matrix accounts manager gives the session of the server calls.
InitializationRepository::Web3Start walletLayerStart(kestrom::KestromHelperOptions base, Matrix &matrix,
                                                     std::shared_ptr<matrix::IHttpTransport> serverTransport);

} // namespace quelt
