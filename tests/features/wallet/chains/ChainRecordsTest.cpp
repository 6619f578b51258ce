// Where the chains are reached, and the token records shown to the user.

#include "ChainSettings.h"
#include "Erc20.h"
#include "EthereumClient.h"
#include "EthereumToken.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

TEST(ChainSettings, EndpointsAreBuiltFromStoredValuesOrDefaults)
{
    QTemporaryDir dir;
    QSettings preferences(dir.filePath("prefs.ini"), QSettings::IniFormat);
    const ChainSettings defaults = ChainSettings::fromPreferences(preferences);
    EXPECT_TRUE(defaults.ethereumProjectId.isEmpty());
    EXPECT_TRUE(defaults.tronApiKey.isEmpty());
    EXPECT_TRUE(defaults.ethereumEndpoint().toString().endsWith(QLatin1String("/v3/")));

    preferences.setValue("ethereum_host", "https://eth.example/");
    preferences.setValue("ethereum_project_id", "0123456789abcdef0123456789abcdef");
    preferences.setValue("token_logo_base", "https://logos.example/repo");
    preferences.setValue("tron_host", "http://127.0.0.1:18631//");
    preferences.setValue("tron_api_key", "  ");
    const ChainSettings settings = ChainSettings::fromPreferences(preferences);
    EXPECT_EQ(settings.ethereumEndpoint(), QUrl("https://eth.example/v3/0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(settings.ethereumAssetsBase(), QStringLiteral("https://logos.example/repo/blockchains/ethereum/"));
    EXPECT_EQ(settings.tronHttpBase().resolved(QUrl("wallet/getaccount")), QUrl("http://127.0.0.1:18631/wallet/getaccount"));
    EXPECT_EQ(settings.tronJsonRpcEndpoint(), QUrl("http://127.0.0.1:18631/jsonrpc"));
    EXPECT_TRUE(settings.tronApiKey.isEmpty()); // blank counts as unset
}

TEST(EthereumToken, IconsComeFromTheLogoRepositoryUnlessTheTokenHasNone)
{
    const QString base = QStringLiteral("https://logos.example/blockchains/ethereum/");
    auto contract = std::make_shared<chains::Erc20>(
        chains::EthereumClient::parseAddress(u"0xdac17f958d2ee523a2206206994597c13d831ec7"), nullptr);
    const EthereumToken listed(contract, "Tether USD", "USDT", false, 6, base);
    EXPECT_EQ(listed.address(), QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7"));
    EXPECT_EQ(listed.iconUrl(),
              QStringLiteral("https://logos.example/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png"));
    const EthereumToken unlisted(contract, "Tether USD", "USDT", true, 6, base);
    EXPECT_EQ(unlisted.iconUrl(), std::nullopt);
    EXPECT_EQ(EthereumToken::nativeIconUrl(base), QStringLiteral("https://logos.example/blockchains/ethereum/info/logo.png"));
}

} // namespace
