// ABIs loaded once and retried after a failure; the corrected clock and the
// time left until a message expires.
#include "AbiLoader.h"
#include "NtpTime.h"

#include <FakeClock.h>

#include "Await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;

struct ReadLog {
    int reads = 0;
    int failuresLeft = 0;
};

// A resource read that takes a second of the fake clock.
QCoro::Task<QString> slowRead(FakeClock *clock, std::shared_ptr<ReadLog> log, QString path)
{
    ++log->reads;
    co_await clock->sleep(1s);
    if (log->failuresLeft > 0) {
        --log->failuresLeft;
        throw std::runtime_error("disk busy");
    }
    co_return QStringLiteral("abi of ") + path;
}

TEST(AbiLoaderTest, LoadsShareOneReadAndAFailedReadIsTriedAgain)
{
    FakeClock clock;
    auto log = std::make_shared<ReadLog>();
    AbiLoader loader([&clock, log](QString path) { return slowRead(&clock, log, std::move(path)); });

    auto first = loader.load(AbiType::nft);
    auto second = loader.load(AbiType::nft);
    clock.advance(1s);
    EXPECT_EQ(quelt::test::await(std::move(first)), QStringLiteral("abi of ") + abiResourcePath(AbiType::nft));
    EXPECT_EQ(quelt::test::await(std::move(second)), QStringLiteral("abi of ") + abiResourcePath(AbiType::nft));
    EXPECT_EQ(log->reads, 1);
    EXPECT_TRUE(quelt::test::await(loader.load(AbiType::nft)).startsWith(QStringLiteral("abi of")));
    EXPECT_EQ(log->reads, 1);

    AbiLoader flaky([&clock, log](QString path) { return slowRead(&clock, log, std::move(path)); });
    log->reads = 0;
    log->failuresLeft = 1;
    auto failing = flaky.load(AbiType::nft);
    auto waiting = flaky.load(AbiType::nft);
    clock.advance(1s);
    EXPECT_THROW(quelt::test::await(std::move(failing)), std::runtime_error);
    EXPECT_THROW(quelt::test::await(std::move(waiting)), std::runtime_error);
    auto retried = flaky.load(AbiType::nft);
    clock.advance(1s);
    EXPECT_FALSE(quelt::test::await(std::move(retried)).isEmpty());
    EXPECT_EQ(log->reads, 2);
    EXPECT_EQ(abiTypeName(AbiType::nft), QStringLiteral("AbiType.nft"));
}

TEST(NtpTimeTest, TheCorrectedClockAndTheTimeLeft)
{
    FakeClock clock(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    NtpTime time(clock);
    EXPECT_EQ(time.now(), clock.now());
    time.setOffset(1500ms);
    EXPECT_EQ(time.now().toMSecsSinceEpoch(), 1700000001500);
    EXPECT_EQ(time.timeoutUntil(time.now().addSecs(10)), 10s);
    EXPECT_EQ(time.timeoutUntil(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)), -1500ms);
    clock.advance(2s);
    EXPECT_EQ(time.now().toMSecsSinceEpoch(), 1700000003500);
}

} // namespace
} // namespace quelt::kestrom

#include "KestromCore.h"
#include "KestromRepository.h"

#include <DiContainer.h>

namespace quelt::kestrom {
namespace {

// One hub plays every role: each role resolves to the same object.
TEST(KestromRepositoryModuleTest, EveryRoleResolvesToTheOneHub)
{
    DiContainer container;
    KestromCore core;
    const auto made = std::make_shared<KestromRepository>(KestromRepository::Dependencies{
        core, TransportRepositoryImpl::bindingTo(core), [](const QString &, int) {}, {}, {}});
    const auto hub = registerKestromRepository(container, made);
    EXPECT_EQ(container.resolve<KestromRepository>().get(), hub.get());
    EXPECT_EQ(container.resolve<ITransportRepository>().get(), static_cast<ITransportRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<ISeedKeyRepository>().get(), static_cast<ISeedKeyRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<IAccountRepository>().get(), static_cast<IAccountRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<ITonWalletRepository>().get(), static_cast<ITonWalletRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<ITokenWalletRepository>().get(), static_cast<ITokenWalletRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<IGenericContractRepository>().get(),
              static_cast<IGenericContractRepository *>(hub.get()));
    EXPECT_EQ(container.resolve<INftRepository>().get(), static_cast<INftRepository *>(hub.get()));
    EXPECT_EQ(container.size(), 8u);
    EXPECT_THROW(registerKestromRepository(container, made), AlreadyRegisteredError); // once per process
}

} // namespace
} // namespace quelt::kestrom

#include "StakingInformation.h"

namespace quelt::kestrom {
namespace {

// Staking settings exist only when all six values are there and valid.
TEST(StakingInformationTest, AllSixOrNone)
{
    const walletcore::Json full = {{"stakingAPYLink", "https://staking.example/apy"},
                                   {"stakingRootContractAddress", "0:" + std::string(64, '1')},
                                   {"stakingValutAddress", "0:" + std::string(64, '2')},
                                   {"stakeDepositAttachedFee", "2000000000"},
                                   {"stakeRemovePendingWithdrawAttachedFee", "1000000000"},
                                   {"stakeWithdrawAttachedFee", "2000000000"}};
    const auto info = StakingInformation::fromPreset(full);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stakeRemovePendingWithdrawAttachedFee, walletcore::BigInt(1000000000));
    EXPECT_EQ(StakingInformation::fromPreset(info->toJson()), info);
    for (const char *key : {"stakingAPYLink", "stakingRootContractAddress", "stakingValutAddress",
                            "stakeDepositAttachedFee", "stakeRemovePendingWithdrawAttachedFee", "stakeWithdrawAttachedFee"}) {
        walletcore::Json missing = full;
        missing.erase(key);
        EXPECT_FALSE(StakingInformation::fromPreset(missing)) << key;
    }
    walletcore::Json badAmount = full;
    badAmount["stakeWithdrawAttachedFee"] = "2e9";
    EXPECT_FALSE(StakingInformation::fromPreset(badAmount));
    walletcore::Json badLink = full;
    badLink["stakingAPYLink"] = "http://exa mple.com/%zz";
    EXPECT_FALSE(StakingInformation::fromPreset(badLink));
    EXPECT_FALSE(StakingInformation::fromPreset(walletcore::Json::array()));
}

} // namespace
} // namespace quelt::kestrom
