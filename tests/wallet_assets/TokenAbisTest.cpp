// The token ABI holder reads both ABIs the application carries, once; a
// missing asset fails its start.
#include <TokenWalletsService.h>

#include <Await.h>

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Reads from the Qt resources linked into the test. As a coroutine it delivers the exception for a
// missing asset to whoever awaits it.
QCoro::Task<QString> bundled(QString path)
{
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no asset " + path.toStdString());
    co_return QString::fromUtf8(file.readAll());
}

// Reads the same ABI from the source folder, for comparison with the bundled copy. It returns a
// value, so it can use EXPECT but not ASSERT, and continues after a failed open.
QString source(const char *name)
{
    QFile file(QStringLiteral(QUELT_CONTRACT_ABIS "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(TokenAbisTest, BothAbisAreReadOnce)
{
    TokenWalletsService service(&bundled);
    EXPECT_EQ(service.tokenRootAbi(), std::nullopt);
    await(service.init());
    EXPECT_EQ(service.tokenRootAbi(), source("TokenRoot.abi.json"));
    EXPECT_EQ(service.tokenWalletAbi(), source("TokenWallet.abi.json"));
    EXPECT_THROW(await(service.init()), std::logic_error) << "the ABIs are set once";

    // The root ABI loads as an empty object and the wallet ABI fails, so init() must pass the
    // loader's error on and leave the wallet ABI unset.
    TokenWalletsService missing([](QString path) -> QCoro::Task<QString> {
        if (path.endsWith(QStringLiteral("TokenWallet.abi.json")))
            throw std::runtime_error("no asset");
        co_return QStringLiteral("{}");
    });
    EXPECT_THROW(await(missing.init()), std::runtime_error);
    EXPECT_EQ(missing.tokenWalletAbi(), std::nullopt);

    // With nothing added, the staking service starts with an empty list of requests.
    StakingService staking;
    await(staking.init());
    EXPECT_TRUE(staking.withdrawRequests().isEmpty());
}

} // namespace
} // namespace quelt::kestrom
