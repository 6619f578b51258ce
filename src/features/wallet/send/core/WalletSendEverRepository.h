#pragma once

// The send repository of one popup: prepares native-coin, token and NFT
// transfers from the popup's account to its destination on the current
// network (the message, the estimated blockchain fee, the service fee and
// the balance checks), and sends the confirmed message.
//
// Every estimate is real: the fee is the local executor's run of the
// message on the sender's state, a token transfer attaches what the token
// wallet estimates, and an NFT transfer's tree of transactions is simulated
// first. Beyond the balance rule (strictly more than amount, fee and
// service fee), that run must send every message of the transfer: a
// balance just above the sum still leaves the service fee unsent, since
// part of the forwarding fees is not in the fee. A check that cannot run fails the preparation
// (WalletSendCheckFailed); it is never read as a clean result.
//
// Runs on the user-interface thread; the hub and the clocks outlive it.

#include "IWalletSendEverRepository.h"
#include "IWalletSendExternalRepository.h"

#include <NtpTime.h>
#include <transfer/TransferSources.h>

#include <Clock.h>
#include <keystore/SeedList.h>

#include <functional>
#include <map>
#include <memory>

namespace quelt::kestrom {
class KestromRepository;
}
namespace quelt::walletcore::keystore {
class NativeKeyStore;
}

namespace quelt::walletsend {

class WalletSendEverRepository final : public IWalletSendEverRepository {
public:
    // Base64 signature of `hash` by the key, unlocked with `auth`.
    using Signer = std::function<QCoro::Task<QString>(QByteArray hash, walletcore::PublicKey publicKey,
                                                      walletcore::keystore::SignInputAuth auth,
                                                      std::optional<qint32> signatureId)>;
    // Signs through the seed list current at the call, on `store`.
    static Signer seedListSigner(std::function<walletcore::keystore::SeedList()> seedList,
                                 walletcore::keystore::NativeKeyStore &store);

    struct Dependencies {
        kestrom::TransferHub hub;
        std::shared_ptr<IWalletSendExternalRepository> external;
        Signer sign;
        // The NFT message of the wallet layer: nft, owner, new owner, gas back.
        std::function<QCoro::Task<walletcore::InternalMessage>(Address, Address, Address, Address)> prepareNftTransfer;
        // Asks the NFT provider to load the account's NFTs again, without
        // waiting.
        std::function<void()> reloadNfts;
        kestrom::NtpTime &ntp;
        Clock &clock;
    };

    // The amount of a token transfer off the network's system list on
    // which its native service fee is computed (3 coins of 9 decimals).
    static inline const BigInt defaultAttachAmount{3'000'000'000};
    // Between two sends of the same signed message whose first outcome is
    // unknown.
    static constexpr std::chrono::milliseconds kResendInterval{2000};

    // Throws walletcore::NotSupported for an account whose wallet kind the
    // core cannot sign for (before any form is shown).
    WalletSendEverRepository(Dependencies dependencies, walletcore::keystore::KeyAccount account,
                             QString destination);

    QString networkType() const override;
    QString nativeTokenIcon() const override;
    Address destination() const override { return m_destination; }
    std::size_t transferMessages() const override { return expectedMessages(); }

    QCoro::Task<WalletSendPrepareResult> prepareTon(QString amount, QString comment) override;
    QCoro::Task<WalletSendPrepareResult> prepareToken(QString amount, TokenContractAsset token) override;
    QCoro::Task<WalletSendNftPrepareResult> prepareNft(Nft nft) override;
    QCoro::Task<Transaction> send(BigInt amount, QString password, Address destination,
                                  SharedUnsignedMessage unsignedMessage) override;

    // "1,000.5" at `decimals`: "," skipped, "." the point, rounded half away
    // from zero; none for anything else (letters, a lone point, a sign).
    static std::optional<BigInt> parseAmount(const QString &text, int decimals);

private:
    kestrom::SharedStrategy strategy() const;
    // The failure in the flow's own terms where the user can act on it: a
    // network that cannot be reached or, for the message being `sending`,
    // that refused it (named after its presets), a wrong password; any
    // other failure as it is.
    std::exception_ptr named(const std::exception_ptr &failure, bool sending) const;
    Currency nativeCurrency() const;
    Money nativeMoney(const BigInt &amount) const;
    Address repackedDestination() const;
    void requireValidDestination() const;
    QCoro::Task<BigInt> nativeBalance();
    // The wallet's transaction of the message as the executor runs it on
    // the wallet's current state (signature checks off): its fees and how
    // many messages it sends. The fees alone do not tell whether the
    // balance pays for every message: the part of the forwarding fees
    // that travels with a message is not among them, and a wallet that
    // cannot pay a message skips it.
    struct Estimate {
        BigInt fees;
        std::size_t outMessages = 0;
    };
    QCoro::Task<Estimate> estimate(SharedUnsignedMessage message);
    // The transfer, and the service fee where the network takes one.
    std::size_t expectedMessages() const { return m_deps.external->chargesFee() ? 2 : 1; }
    // The transaction of a sent message found by its hash, asked again
    // every resend interval until the expiry; then `failure`.
    QCoro::Task<Transaction> transactionByHash(QString messageHash, QDateTime expireAt, std::exception_ptr failure);

    Dependencies m_deps;
    walletcore::keystore::KeyAccount m_account;
    Address m_destination;
    // The signed form of each message sent through here: a repeat sends the
    // same signature, never a new one.
    struct Signed {
        std::weak_ptr<kestrom::UnsignedMessage> message; // tells a reused address from the same message
        walletcore::abi::SignedMessage signedMessage;
    };
    std::map<const kestrom::UnsignedMessage *, Signed> m_signed;
    std::optional<std::pair<std::weak_ptr<walletcore::transport::Transport>, walletcore::BlockchainConfig>> m_config;
};

} // namespace quelt::walletsend
