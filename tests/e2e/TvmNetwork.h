#pragma once

// The TVM network of a scenario: the loopback peer of tests/peers/tvm_network
// (node, @ton/sandbox) as a process of its own for as long as this object
// lives. The program reaches it through its own settings: the presets
// address (presetsBaseUrl) names its JSON-RPC endpoint. The scenario seeds
// it and asks it what it holds through control(); every call waits with the
// event loop running, so the program goes on meanwhile.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace quelt::test {

class TvmNetwork {
public:
    TvmNetwork() = default;
    ~TvmNetwork();
    TvmNetwork(const TvmNetwork &) = delete;
    TvmNetwork &operator=(const TvmNetwork &) = delete;

    // Starts the peer on a free loopback port; the reason when it does not
    // start (no node, packages not installed).
    QString start();
    quint16 port() const { return m_port; }
    // The value of the program's "wallet/presets_base_url" setting.
    QString presetsBaseUrl() const;
    // Presets of one network, the same endpoint named as TON's.
    QString tonPresetsBaseUrl() const;

    // One control request ({"op": …}): its "result" with "ok" true, or
    // {"ok": false, "error": …} for a refusal, a dead peer or no answer in
    // `waitMs`.
    QJsonObject control(QJsonObject request, int waitMs = 30'000);

    // --- The requests scenarios use (README of the peer lists them all) ----
    // The EverWallet address and public key of a twelve-word phrase, as the
    // peer derives them; empty on failure.
    QJsonObject walletOf(const QString &phrase);
    // Puts `nano` (a decimal text of the smallest units) on the phrase's
    // wallet, not yet deployed: its address.
    QString seedWallet(const QString &phrase, const QString &nano);
    // Any account holding `nano`, not deployed.
    bool setBalance(const QString &address, const QString &nano);
    // {"exists", "status", "balance", "transactions", "lastLt"}.
    QJsonObject account(const QString &address);
    // Until the account holds at least `nano`; its balance then, empty when
    // it never did within `waitMs`.
    QString waitBalance(const QString &address, const QString &nano, int waitMs = 30'000);
    // Until `count` sent messages are settled: each message's record
    // ({"hash", "destination", "signatureChecked", "signatureValid",
    // "accepted", "error", "transactions"}); empty when they were not.
    QJsonArray waitSent(int count, int waitMs = 30'000);
    // A TIP-3 token the network's presets switch on for every new account
    // and its manifest lists: its root address, empty on failure.
    QString seedToken(const QString &name, const QString &symbol, int decimals);
    // Puts `units` (a decimal text of the smallest units) of the token on
    // the owner's token wallet.
    bool setTokenBalance(const QString &root, const QString &owner, const QString &units);
    // Until the owner's token wallet holds at least `units`: its balance
    // then, empty when it never did within `waitMs`.
    QString waitTokenBalance(const QString &root, const QString &owner, const QString &units, int waitMs = 30'000);
    // Every transfer call a token wallet took: {"root", "from", "recipient",
    // "amount", "accepted", "reason"}.
    QJsonArray tokenTransfers();
    // An NFT collection, and an NFT of it held by `owner` (an index of the
    // owner names it): their addresses, empty on failure.
    QString seedNftCollection(const QString &name);
    QString seedNft(const QString &collection, const QString &owner, const QString &name);
    // Until the NFT's index names `owner`.
    bool waitNftOwner(const QString &nft, const QString &owner, int waitMs = 30'000);
    // Every call an NFT took: {"nft", "from", "to", "accepted", "reason"}.
    QJsonArray nftTransfers();
    // While false the JSON-RPC endpoint drops every connection unanswered.
    bool setReachable(bool reachable);
    // While `reason` is not empty, every sent message is refused with it as
    // the JSON-RPC error's text; empty takes messages again. The messages
    // refused so far, -1 when the peer did not answer.
    int refuseMessages(const QString &reason);

    // What the peer wrote to its error output.
    QString diagnostics();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_stderr;
};

} // namespace quelt::test
