#pragma once

#include "ValueStream.h"

#include "IMatrixCredentialsRepository.h"
#include "WalletAddRepository.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace quelt {

class DiContainer;
class ISecureBootstrapLocalStorage;
class ISecureBootstrapRemoteStorage;
class ISynapseEverRepository;
class Matrix;

namespace matrix {
class MatrixClient;
}

namespace kestrom {
class AccountProvider;
class BiometryService;
class ConnectionsStorageService;
class CurrentKeyService;
class IKestromCore;
class KestromRepository;
class PresetsConnectionService;
} // namespace kestrom

// The setting-up again of a network that was away, one at a time for every
// flow: each finished attempt counts one up.
struct WalletNetworkAttempt {
    bool running = false;
    ValueStream<int> finished{0};
};

// What adding a wallet uses of the running wallet layer, the homeserver and
// the device.
struct WalletAddLayer {
    std::shared_ptr<kestrom::KestromRepository> hub;
    std::shared_ptr<kestrom::CurrentKeyService> currentKeys;
    std::shared_ptr<kestrom::BiometryService> biometry;
    std::shared_ptr<kestrom::AccountProvider> accounts;
    std::shared_ptr<ISynapseEverRepository> registry;
    std::shared_ptr<ISecureBootstrapRemoteStorage> remoteRecoveryKey;
    // The recovery key kept on this computer; may be null.
    std::shared_ptr<ISecureBootstrapLocalStorage> localRecoveryKey;
    // The signed-in client of the moment; null while there is none.
    std::function<matrix::MatrixClient *()> client;
    // Generates the create flow's phrase.
    std::shared_ptr<kestrom::IKestromCore> core;
    // The stored wallet networks and the presets, for the network at sign-in.
    std::shared_ptr<kestrom::ConnectionsStorageService> connections;
    std::shared_ptr<kestrom::PresetsConnectionService> presets;
    // Sets the current network up again when the start could not reach it
    // (throws when it still cannot); unset: no second try.
    std::function<QCoro::Task<void>()> connectAgain;
    std::shared_ptr<WalletNetworkAttempt> networkAttempt = std::make_shared<WalletNetworkAttempt>();
};

// The accounts manager's current client, asked at each call.
std::function<matrix::MatrixClient *()> activeClientOf(Matrix &accounts);

// The repository's ports over the layer, for the client current now.
WalletAddRepository::Services walletAddServices(const WalletAddLayer &layer,
                                               std::shared_ptr<IMatrixCredentialsRepository> credentials);

// Opens the account's existing secret storage with the recovery key kept on
// this computer or, failing that, the one kept on the homeserver under the
// password, and then keeps a key found only here on the homeserver too.
// Does nothing when the account has no secret storage or this device
// already opened it. Failures of the secret storage pass through.
QCoro::Task<> unlockKeyBackup(QPointer<matrix::MatrixClient> client,
                              std::shared_ptr<ISecureBootstrapLocalStorage> local,
                              std::shared_ptr<ISecureBootstrapRemoteStorage> remote, QString password);

// Registers the chat-login backup (IMatrixCredentialsRepository), the
// import and create flows (wallet::IWalletEntryFlows), the create flow's
// phrase source (wallet::IWalletCreateRepository), the wallet's part of the
// sign-in alignment (EverAccountSources) and the sign-in flows' wallet steps
// (ILoginWallet) in `container`; the recovery key kept on this computer is
// taken from it when registered there.
void registerWalletAdd(DiContainer &container, WalletAddLayer layer);

} // namespace quelt
