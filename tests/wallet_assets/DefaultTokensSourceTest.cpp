// The network's default tokens as the assets service reads them: the
// presets' list of the current connection's group, following the user's
// network switch.
#include <WalletAssetsSources.h>

#include <ConnectionsStorageService.h>
#include <KestromStorageService.h>
#include <PresetsConfigReader.h>
#include <PresetsConnectionService.h>

#include <Await.h>
#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Two connections in different groups share one document. The "mainnet" transport lists two
// default assets while the "venom_mainnet" one has no such member at all, so switching from p1 to
// p2 moves from a filled list to an absent one.
const QString kPresets = QStringLiteral(R"({"defaultConnectionId": "p1", "networks": [
    {"type": "proto", "id": "p1", "name": "One", "group": "mainnet", "networkType": "ever", "sortingOrder": 1,
     "blockExplorerUrl": "", "endpoints": ["https://one.example/proto"]},
    {"type": "jrpc", "id": "p2", "name": "Two", "group": "venom_mainnet", "networkType": "venom", "sortingOrder": 2,
     "blockExplorerUrl": "", "endpoints": ["https://two.example/rpc"]}],
  "transports": [
    {"networkGroup": "mainnet", "networkType": "ever", "defaultWalletType": {"type": "everWallet"},
     "genericTokenType": "tip3", "accountExplorerLinkType": "accounts",
     "nativeTokenTickerOption": {"type": "byName", "name": "EVER"}, "manifestOption": {"type": "fromConnection"},
     "defaultActiveAssets": [
       {"address": "0:1111111111111111111111111111111111111111111111111111111111111111"},
       {"address": "0:2222222222222222222222222222222222222222222222222222222222222222"}]},
    {"networkGroup": "venom_mainnet", "networkType": "venom", "defaultWalletType": {"type": "everWallet"},
     "genericTokenType": "tip3", "accountExplorerLinkType": "accounts",
     "nativeTokenTickerOption": {"type": "byName", "name": "VENOM"}, "manifestOption": {"type": "fromConnection"}}]})");

// The argument is ignored, so whichever asset is asked for, the answer is the JSON above.
QCoro::Task<std::optional<QString>> presetsAsset(QString) { co_return kPresets; }

TEST(DefaultTokensSourceTest, TheCurrentConnectionsGroupNamesTheDefaults)
{
    // Each object below is built from earlier ones, so the order of these declarations matters;
    // destruction runs in reverse and takes the dependents down first.
    MemoryKeyValueStore keyValues;
    SecureStorageService secure(keyValues);
    const ConnectionData builtIn = ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://b.example/proto"), QStringLiteral("https://b.example"), QString()});
    // The two token addresses expected below occur only in kPresets, not in builtIn, so finding
    // them proves that the list came through presetsAsset.
    PresetsConfigReader reader(nullptr, secure, builtIn, &presetsAsset);
    PresetsConnectionService presets(reader, builtIn);
    // The presets are fetched before the connections are initialised, and no connection id is
    // saved until later. The first expectation therefore covers the connection in use when the
    // user has chosen none.
    await(presets.fetchConnectionsList());
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    ConnectionsStorageService connections(containers, presets);
    await(connections.init());

    PresetsDefaultTokens defaults(connections, presets);
    EXPECT_EQ(defaults.currentDefaultTokens(),
              (QList<walletcore::Address>{
                  walletcore::Address(QStringLiteral("0:") + QString(64, u'1')),
                  walletcore::Address(QStringLiteral("0:") + QString(64, u'2'))}));

    // The counter is read only after the save. A replay on subscribing plus a report of the switch
    // would give 2 and fail the check.
    int switched = 0;
    QObject context;
    defaults.currentConnectionIdStream().subscribe(&context, [&switched](const auto &) { ++switched; });
    connections.saveCurrentConnectionId(QStringLiteral("p2"));
    EXPECT_EQ(switched, 1);
    // The same object is asked again after the switch, so a list remembered from construction or
    // from the first call would fail here.
    EXPECT_TRUE(defaults.currentDefaultTokens().isEmpty()) << "the other group names none";
}

} // namespace
} // namespace quelt::kestrom
