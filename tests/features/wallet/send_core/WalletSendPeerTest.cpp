// What the send popup puts on the wire, read by independent libraries: the
// keystore signs through the seed list with the signature id the network
// reports (tweetnacl verifies it over the id and the hash, and not over the
// hash alone), and @ton/core reads the external message's destination and
// the state init of a wallet not yet deployed.
#include "NodePeer.h"
#include "TransferFixture.h"

#include "WalletSendEverRepository.h"
#include "WalletSendExternalRepository.h"

#include <keystore/IKeyStoreStorage.h>
#include <keystore/NativeKeyStore.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace quelt::kestrom::transfer_test {
namespace {

using namespace quelt::walletsend;
using walletcore::keystore::NativeKeyStore;
using walletcore::keystore::SeedList;

const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kPassword = QStringLiteral("correct horse");

// The network's configuration with only its capabilities: the signature
// id capability (0x4000000) on or off.
CellRef capabilities(std::uint64_t value)
{
    CellBuilder param;
    param.storeUint(0xc4, 8).storeUint(1, 32).storeUint(value, 64);
    CellBuilder root;
    root.storeUint(0b10, 2).storeUint(32, 6).storeUint(8, 32).storeRef(param.build());
    return root.build();
}

using SendPeer = TransferOnTheCore;

TEST_F(SendPeer, TheSentMessageCarriesItsStateInitAndASignatureWithTheNetworksId)
{
    walletcore::keystore::MemoryKeyStoreStorage keyStorage;
    NativeKeyStore::Options options;
    options.cost = crypto::PasswordKdf::minimum();
    const std::unique_ptr<NativeKeyStore> keyStore = run(NativeKeyStore::create(keyStorage, options));
    const walletcore::keystore::CreateKeyInput input = walletcore::keystore::DerivedKeyCreateInputImport{
        std::nullopt, kPhrase, walletcore::keystore::PasswordExplicit{kPassword}};
    run(keyStore->addKey(walletcore::keystore::signerOf(input),
                         QString::fromUtf8(QJsonDocument(walletcore::keystore::toJson(input)).toJson())));
    const QList<walletcore::keystore::KeyStoreEntry> entries = keyStore->entries();
    const SeedList seeds = SeedList::build({entries.begin(), entries.end()},
                                           std::vector<walletcore::keystore::AccountList>{}, {});
    Key key;
    key.publicKey = walletcore::PublicKey(entries.front().publicKey);
    const QByteArray keyBytes = QByteArray::fromHex(entries.front().publicKey.toLatin1());
    std::copy(keyBytes.begin(), keyBytes.end(), key.bytes.begin());
    key.everWallet = walletcore::abi::EverWallet::address(key.bytes);

    // Coins on the wallet's address, no code yet: the message deploys it.
    const walletcore::Address sender = undeployedEverWallet(key, "5000000000");
    const KeyAccount account = addAccount(key, sender);
    WalletSendEverRepository repository(
        WalletSendEverRepository::Dependencies{
            hub(), std::make_shared<WalletSendExternalRepository>(fees),
            WalletSendEverRepository::seedListSigner([seeds] { return seeds; }, *keyStore), {}, {}, ntp, clock},
        account, QStringLiteral("0:") + QString(64, QLatin1Char('e')));

    struct Case {
        const char *name;
        std::uint64_t capabilities;
        std::optional<std::int32_t> signatureId;
        std::string boc;
    };
    const std::int32_t globalId = quelt::test::ChainFixture::get().globalId;
    std::vector<Case> cases{{"with a signature id", 0x4000000 | 0x2e, globalId, {}},
                            {"without one", 0x2e, std::nullopt, {}}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WalletSendPrepareResult prepared = run(repository.prepareTon(QStringLiteral("1"), QStringLiteral("hi")));
        // From here the network reports these capabilities, and takes
        // nothing: the message is kept as it was sent.
        const CellRef config = capabilities(c.capabilities);
        network.intercept = [&](const Json &request) -> std::optional<QString> {
            const std::string method = request.value("method", "");
            Json answer{{"jsonrpc", "2.0"}, {"id", request.at("id")}};
            if (method == "getBlockchainConfig") {
                answer["result"] = Json{{"globalId", globalId}, {"config", Boc::toBase64(config)}, {"seqno", 1}};
            } else if (method == "sendMessage") {
                c.boc = request.at("params").at("message").get<std::string>();
                answer["error"] = Json{{"code", -32000}, {"message", "kept for the peer"}};
            } else {
                return std::nullopt;
            }
            return QString::fromStdString(answer.dump());
        };
        Running<Transaction> sending(
            repository.send(prepared.amount, kPassword, prepared.repackedDestination, prepared.unsignedMessage));
        ASSERT_TRUE(pumpUntil([&] { return !c.boc.empty(); }));
        // The repository gives up once the message's expiry is near.
        while (!sending.done()) {
            clock.advance(WalletSendEverRepository::kResendInterval);
            pump();
        }
        EXPECT_TRUE(sending.failed());
        network.intercept = nullptr;
    }

    QJsonArray peerInput;
    for (const Case &c : cases)
        peerInput.append(QJsonObject{{"boc", QString::fromStdString(c.boc)},
                                     {"publicKey", key.publicKey.publicKey()},
                                     {"signatureId", c.signatureId ? QJsonValue(*c.signatureId) : QJsonValue()}});
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("cases.json"));
    QFile file(inputPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"cases", peerInput}}).toJson());
    file.close();
    const QJsonObject answer = quelt::test::runNodeScript(QStringLiteral(QUELT_SEND_TEST_DIR "/read-sent-message.js"),
                                                          {QStringLiteral(QUELT_ABI_PEER_DIR), inputPath});
    ASSERT_FALSE(answer.contains(QStringLiteral("error"))) << answer.value("error").toString().toStdString();
    const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QJsonObject r = results.at(qsizetype(i)).toObject();
        EXPECT_EQ(r["to"].toString(), sender.toRaw());
        EXPECT_EQ(r["initAddress"].toString(), sender.toRaw());
        EXPECT_TRUE(r["signedWithNetworkId"].toBool());
        // Over the hash alone only when the network has no id.
        EXPECT_EQ(r["signedWithoutId"].toBool(), !cases[i].signatureId.has_value());
    }
}

} // namespace
} // namespace quelt::kestrom::transfer_test
