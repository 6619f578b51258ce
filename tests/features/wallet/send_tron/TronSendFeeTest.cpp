// The fee of a Tron transfer by the chain's resource model, and how amount
// texts read.

#include "ChainKeys.h"
#include "TronAddress.h"
#include "TronSendTestSupport.h"
#include "WalletSendTronRepository.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using chains::UInt256;

namespace {

// Checks what a Tron transfer costs and how typed amounts become whole base units, calling the
// repository directly with no node behind it. The fee test prices one unsigned transfer against a
// table of account resources, with the chain parameters built here in the shape of a node's reply.
// The amount test runs a table of texts through the parser, once as TRX and once as tokens of 6
// and 18 decimals. Neither test depends on the clock, so sizes and results repeat from run to run.
QJsonObject parameters()
{
    QJsonArray list;
    const QList<QPair<const char *, qint64>> values{{"getCreateAccountFee", 100'000},
                                                    {"getCreateNewAccountFeeInSystemContract", 1'000'000},
                                                    {"getTransactionFee", 1'000},
                                                    {"getEnergyFee", 420},
                                                    {"getMemoFee", 1'000'000}};
    for (const auto &[key, value] : values)
        list.append(QJsonObject{{"key", key}, {"value", value}});
    return QJsonObject{{"chainParameter", list}};
}

chains::TronTransaction transfer()
{
    // A fixed block and fixed times keep the serialized size the same on each run. The expiry is
    // 24 hours less one minute after the block: 86'400'000 - 60'000 = 86'340'000 ms.
    const chains::TronBlockReference block{60'000'123, QByteArray(32, '\x07'), 1'705'320'000'000};
    return chains::TronTransaction::transfer(*chains::TronAddress::parse(test::TronOwn),
                                             *chains::TronAddress::parse(test::TronRecipient), 1'500'000, block,
                                             {block.timestamp, block.timestamp + 86'340'000});
}

TEST(TronSendFee, BandwidthIsChargedForTheWholeSignedSizeWhenWhatIsLeftFallsShort)
{
    const chains::TronTransaction raw = transfer();
    // The size the fee counts is the size of the transaction once signed.
    chains::TronTransaction signedCopy = raw;
    // Signing the copy leaves the original unsigned, as the fee calculation receives it.
    signedCopy.sign(chains::ChainKeys::tronPrivateKey(test::TronTestPhrase).view());
    ASSERT_EQ(raw.signedSize(1), signedCopy.serialized().size());
    // The fee counts 64 bytes on top of the signed size.
    const qint64 bytes = raw.signedSize(1) + 64;

    // Bandwidth is all or nothing: one byte short and the whole size is paid. In the staked case
    // free bandwidth is used up, 600 - 600 = 0, and 500 - (500 - bytes) leaves exactly enough.
    // Energy is charged by the gap: 14'650 - 10'000 = 4'650 units at 420 sun make 1'953'000. In
    // the last case 100 - 400 counts as zero energy left, not -300, so 14'650 units are charged
    // and no more.
    struct Case {
        const char *name;
        bool recipientExists;
        QJsonObject resources;
        std::optional<qint64> energy;
        qint64 fee;
    } cases[] = {
        {"free bandwidth covers it", true, {{"freeNetLimit", 600}}, {}, 0},
        {"exactly enough bandwidth", true, {{"freeNetLimit", bytes}}, {}, 0},
        {"one byte short: the whole size is paid", true, {{"freeNetLimit", bytes - 1}}, {}, bytes * 1'000},
        {"used free bandwidth plus staked bandwidth", true,
         {{"freeNetLimit", 600}, {"freeNetUsed", 600}, {"NetLimit", 500}, {"NetUsed", 500 - bytes}}, {}, 0},
        {"no bandwidth at all", true, {}, {}, bytes * 1'000},
        {"a new recipient adds both creation fees", false, {{"freeNetLimit", 600}}, {}, 1'100'000},
        {"only the missing energy is charged", true,
         {{"freeNetLimit", 600}, {"EnergyLimit", 10'000}}, 14'650, 4'650 * 420},
        {"energy exactly covered", true, {{"freeNetLimit", 600}, {"EnergyLimit", 14'650}}, 14'650, 0},
        {"more energy than needed", true,
         {{"freeNetLimit", 600}, {"EnergyLimit", 20'000}, {"EnergyUsed", 1'000}}, 14'650, 0},
        {"no estimate adds nothing", true, {{"freeNetLimit", 600}}, {}, 0},
        {"everything at once", false, {{"EnergyLimit", 100}, {"EnergyUsed", 400}}, 14'650,
         1'100'000 + bytes * 1'000 + 14'650 * 420},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WalletSendTronRepository::resourceFee(raw, c.recipientExists, parameters(), c.resources, c.energy),
                  c.fee)
            << c.name;
    }
}

TEST(TronSendAmounts, TextsReadAsTheFormChecksThemAndNeverAsMore)
{
    // The collaborators are null, so parsing has to work from its arguments alone.
    WalletSendTronRepository repository(nullptr, nullptr, nullptr);
    TronToken six{test::TronUsdt, QStringLiteral("Tether USD"), QStringLiteral("USDT"), 6, std::nullopt};
    TronToken eighteen = six;
    eighteen.decimals = 18;
    // Digits beyond the token's decimals are cut, not rounded: 0.0000015 TRX is 1.5 sun and gives
    // 1. A single comma counts as the decimal point, while two separators give no value. Exponents
    // are read for TRX, where 2E3 is 2'000 TRX or 2'000'000'000 sun, but refused for tokens.
    struct Case {
        const char *text;
        std::optional<TronToken> token;
        std::optional<UInt256> value;
    } cases[] = {
        {"1,5", std::nullopt, UInt256(1'500'000)},
        {"1.5", std::nullopt, UInt256(1'500'000)},
        {"0.1234567", std::nullopt, UInt256(123'456)},
        {"0.0000015", std::nullopt, UInt256(1)},
        {"1e-6", std::nullopt, UInt256(1)},
        {"2E3", std::nullopt, UInt256(2'000'000'000)},
        {" 3 ", std::nullopt, UInt256(3'000'000)},
        {"1,000.5", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"1,5", six, UInt256(1'500'000)},
        {"0.0000015", six, UInt256(1)},
        {"0.1234567891234567891", eighteen, UInt256(123'456'789'123'456'789ULL)},
        {"1e3", six, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(repository.parseAmount(QString::fromUtf8(c.text), c.token), c.value) << c.text;
}

} // namespace
