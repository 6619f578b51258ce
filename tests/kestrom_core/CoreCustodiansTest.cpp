// The custodians of a wallet address, read by the program's core through a
// transport it holds: the account comes from the transport's reader, the
// keys from the wallet's own code.
#include "KestromCore.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <StdAddress.h>
#include <abi/TonWallet.h>

#include "Await.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace quelt::kestrom {
namespace {

using namespace walletcore;
using walletcore::transport::AccountRead;
using walletcore::transport::ChainReader;
using walletcore::transport::ConfigRead;

// A reader that knows a few accounts and nothing else.
class AccountsReader final : public ChainReader {
public:
    std::map<std::string, CellRef> accounts;
    int reads = 0;

    QCoro::Task<AccountRead> readAccount(StdAddress address) override
    {
        ++reads;
        AccountRead read;
        if (const auto it = accounts.find(address.toRaw()); it != accounts.end()) {
            read.exists = true;
            read.account = it->second;
        }
        co_return read;
    }
    QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress, std::optional<std::uint64_t>, std::uint32_t) override
    {
        throw WalletCoreError("not in this test");
    }
    QCoro::Task<std::optional<CellRef>> readTransaction(QString) override { throw WalletCoreError("not in this test"); }
    QCoro::Task<std::optional<CellRef>> readDstTransaction(QString) override
    {
        throw WalletCoreError("not in this test");
    }
    QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString, std::uint32_t, std::optional<QString>) override
    {
        throw WalletCoreError("not in this test");
    }
    QCoro::Task<ConfigRead> readConfig() override { throw WalletCoreError("not in this test"); }
};

const char *const kKeyHex = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";

// An active account with the given code and data.
CellRef account(const StdAddress &address, const CellRef &code, const CellRef &data)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1700000000, 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("1000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data);
    b.storeMaybeRef(nullptr);
    b.storeBit(false);
    return b.build();
}

TEST(CoreCustodians, AWalletsKeyIsReadThroughTheTransportAndReleasedTransportsRefuse)
{
    KestromCore core;
    AccountsReader reader;
    const CoreHandle transport = core.addTransport([&reader]() -> ChainReader & { return reader; });

    abi::PublicKeyBytes key{};
    key.fill(0x5a);
    const auto kind = abi::TonWallet::Kind::V4R2;
    const StdAddress address = abi::TonWallet::address(kind, key, 0);
    reader.accounts[address.toRaw()] =
        account(address, abi::TonWallet::code(kind), abi::TonWallet::data(kind, key, abi::TonWallet::defaultWalletId(kind, 0)));

    const std::string answer = quelt::test::await(
        core.getWalletCustodians(transport, Address(QString::fromStdString(address.toRaw()))));
    EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json::array({std::string(kKeyHex)}));

    // An address the network does not know is no wallet.
    const StdAddress missing = abi::TonWallet::address(abi::TonWallet::Kind::V3R2, key, 0);
    EXPECT_THROW(quelt::test::await(core.getWalletCustodians(transport, Address(QString::fromStdString(missing.toRaw())))),
                 WalletCoreError);
    // A wallet is no token root: subscribing a token wallet under it is a
    // clean failure, and leaves no object behind.
    try {
        quelt::test::await(core.subscribeTokenWallet(TokenWalletKind::tip3, transport,
                                                     Address(QString::fromStdString(address.toRaw())),
                                                     Address(QString::fromStdString(address.toRaw())), {}));
        ADD_FAILURE() << "a wallet was taken for a token root";
    } catch (const NotSupported &) {
        ADD_FAILURE() << "token wallets are followed by this core";
    } catch (const WalletCoreError &error) {
        EXPECT_NE(std::string(error.what()).find("not a token root"), std::string::npos) << error.what();
    }
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport";

    core.release(transport);
    EXPECT_EQ(core.liveHandles(), 0u);
    const int readsBefore = reader.reads;
    EXPECT_THROW(quelt::test::await(core.getWalletCustodians(transport, Address(QString::fromStdString(address.toRaw())))),
                 CoreReleasedError);
    EXPECT_EQ(reader.reads, readsBefore);
}

} // namespace
} // namespace quelt::kestrom
