// Quantities, RLP, contract ABI and signed legacy transactions, checked
// against published vectors (the Ethereum RLP examples and the EIP-155
// worked example).

#include "Abi.h"
#include "Erc20.h"
#include "ChainError.h"
#include "LegacyTransaction.h"
#include "Rlp.h"
#include "UInt256.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::chains;

namespace {

QByteArray hex(const char *digits) { return QByteArray::fromHex(digits); }

TEST(ChainQuantities, HexQuantitiesParseStrictlyWithin256Bits)
{
    const QString max = QStringLiteral("0x") + QString(64, u'f');
    struct Case {
        QString text;
        std::optional<UInt256> expected;
    } cases[] = {
        {QStringLiteral("0x0"), UInt256(0)},
        {QStringLiteral("0x1b"), UInt256(27)},
        {QStringLiteral("0X1B"), UInt256(27)},
        {QStringLiteral("0x000001"), UInt256(1)},
        {max, ~UInt256(0)},
        {QStringLiteral("0x1") + QString(64, u'0'), std::nullopt}, // 2^256
        {QStringLiteral("0x"), std::nullopt},
        {QStringLiteral("12"), std::nullopt},
        {QStringLiteral("0x12g"), std::nullopt},
        {QStringLiteral("-0x1"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(uint256::fromHexQuantity(c.text), c.expected) << c.text.toStdString();

    EXPECT_EQ(uint256::toHexQuantity(0), QStringLiteral("0x0"));
    EXPECT_EQ(uint256::toHexQuantity(15), QStringLiteral("0xf"));
    EXPECT_EQ(uint256::toHexQuantity(256), QStringLiteral("0x100"));
    EXPECT_EQ(uint256::toHexQuantity(~UInt256(0)), max);
    EXPECT_EQ(uint256::fromDecimal(u"115792089237316195423570985008687907853269984665640564039457584007913129639936"),
              std::nullopt);
    EXPECT_EQ(uint256::fromDecimal(u"1000000000000000000"), UInt256(1'000'000'000'000'000'000ULL));
    EXPECT_EQ(uint256::fromDecimal(u"1e3"), std::nullopt);
    EXPECT_THROW((void)(UInt256(1) - UInt256(2)), std::range_error);
    EXPECT_THROW((void)(~UInt256(0) + UInt256(1)), std::overflow_error);
}

TEST(ChainQuantities, WeiShowsAsEther)
{
    EXPECT_DOUBLE_EQ(uint256::toUnits(UInt256(1'500'000'000'000'000'000ULL), 18), 1.5);
    EXPECT_DOUBLE_EQ(uint256::toUnits(1, 18), 1e-18);
    EXPECT_DOUBLE_EQ(uint256::toUnits(0, 18), 0.0);
    EXPECT_DOUBLE_EQ(uint256::toUnits(*uint256::fromDecimal(u"123456789000000000000000001"), 18), 123456789.0);
    EXPECT_GT(uint256::toUnits(~UInt256(0), 18), 1.15e59);
    EXPECT_DOUBLE_EQ(uint256::toUnits(1234567, 6), 1.234567);
}

TEST(ChainQuantities, HexDataNeedsPrefixAndWholeBytes)
{
    EXPECT_EQ(fromHexData(u"0x"), QByteArray());
    EXPECT_EQ(fromHexData(u"0x00Ff"), hex("00ff"));
    EXPECT_EQ(fromHexData(u"0x0"), std::nullopt);
    EXPECT_EQ(fromHexData(u"00ff"), std::nullopt);
    EXPECT_EQ(fromHexData(u"0xzz"), std::nullopt);
    EXPECT_EQ(toHexData(hex("00ff")), QStringLiteral("0x00ff"));
}

TEST(Rlp, EncodesThePublishedRlpExamples)
{
    const QByteArray lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";
    EXPECT_EQ(Rlp::encodeBytes("dog"), hex("83646f67"));
    EXPECT_EQ(Rlp::encodeList({Rlp::encodeBytes("cat"), Rlp::encodeBytes("dog")}), hex("c88363617483646f67"));
    EXPECT_EQ(Rlp::encodeBytes(""), hex("80"));
    EXPECT_EQ(Rlp::encodeList({}), hex("c0"));
    EXPECT_EQ(Rlp::encodeUInt(0), hex("80"));
    EXPECT_EQ(Rlp::encodeBytes(hex("00")), hex("00"));
    EXPECT_EQ(Rlp::encodeUInt(15), hex("0f"));
    EXPECT_EQ(Rlp::encodeUInt(127), hex("7f"));
    EXPECT_EQ(Rlp::encodeUInt(128), hex("8180"));
    EXPECT_EQ(Rlp::encodeUInt(1024), hex("820400"));
    EXPECT_EQ(Rlp::encodeBytes(lorem), hex("b838") + lorem);
    // The set-theoretical representation of three.
    const QByteArray empty = Rlp::encodeList({});
    EXPECT_EQ(Rlp::encodeList({empty, Rlp::encodeList({empty}), Rlp::encodeList({empty, Rlp::encodeList({empty})})}),
              hex("c7c0c1c0c3c0c1c0"));
    // A list whose payload passes 55 bytes takes the long form.
    QList<QByteArray> items(20, Rlp::encodeBytes("abc"));
    EXPECT_EQ(Rlp::encodeList(items).left(2), hex("f850"));
}

TEST(LegacyTransaction, SignsTheEip155Example)
{
    LegacyTransaction tx;
    tx.nonce = 9;
    tx.gasPrice = UInt256(20'000'000'000ULL);
    tx.gasLimit = 21000;
    tx.to = hex("3535353535353535353535353535353535353535");
    tx.value = UInt256(1'000'000'000'000'000'000ULL);
    EXPECT_EQ(tx.signingPayload(1).toHex(),
              "ec098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080018080");
    EXPECT_EQ(tx.signingHash(1).toHex(), "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");
    const QByteArray key = hex("4646464646464646464646464646464646464646464646464646464646464646");
    EXPECT_EQ(tx.sign(key, 1).toHex(),
              "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd939"
              "bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297f"
              "b1966a3b6d83");
}

AbiFunction function(const char *json) { return AbiFunction::fromJson(QJsonDocument::fromJson(json).object()); }

TEST(Abi, EncodesCallsWithSelectorsAndWords)
{
    const AbiFunction transfer = function(R"({"type":"function","name":"transfer","inputs":[
        {"name":"_to","type":"address"},{"name":"_value","type":"uint256"}],"outputs":[{"name":"","type":"bool"}]})");
    EXPECT_EQ(transfer.signature(), QStringLiteral("transfer(address,uint256)"));
    EXPECT_EQ(transfer.selector().toHex(), "a9059cbb");
    const QByteArray to = hex("00000000000000000000000000000000000000ff");
    EXPECT_EQ(Abi::encodeCall(transfer, {AbiAddress{to}, UInt256(1000)}).toHex(),
              "a9059cbb00000000000000000000000000000000000000000000000000000000000000ff"
              "00000000000000000000000000000000000000000000000000000000000003e8");

    // Wrong kinds and out-of-range values are refused, not truncated.
    const AbiFunction setSmall = function(R"({"name":"f","inputs":[{"name":"x","type":"uint8"}]})");
    for (const QList<AbiValue> &bad : QList<QList<AbiValue>>{{UInt256(256)}, {true}, {}, {UInt256(1), UInt256(2)}}) {
        try {
            Abi::encodeCall(setSmall, bad);
            ADD_FAILURE() << "accepted a bad argument";
        } catch (const ChainError &error) {
            EXPECT_EQ(error.kind(), ChainError::Kind::InvalidArgument);
        }
    }
    EXPECT_THROW(Abi::encodeCall(transfer, {AbiAddress{hex("ff")}, UInt256(1)}), ChainError);
}

TEST(Abi, DynamicValuesRoundTripAfterTheHead)
{
    const QList<AbiParam> params{{"a", "uint256"}, {"s", "string"}, {"b", "bytes"}, {"t", "string"}};
    const QString text = QStringLiteral("Tether USD ✓ with a name longer than one word of thirty-two bytes");
    const QByteArray encoded = Abi::encodeArguments(params, {UInt256(7), text, hex("0102"), QString()});
    // The offsets point past the four head words.
    EXPECT_EQ(*uint256::fromBigEndian(encoded.mid(32, 32)), UInt256(128));
    const QList<AbiValue> decoded = Abi::decode(params, encoded);
    ASSERT_EQ(decoded.size(), 4);
    EXPECT_EQ(std::get<UInt256>(decoded[0]), UInt256(7));
    EXPECT_EQ(std::get<QString>(decoded[1]), text);
    EXPECT_EQ(std::get<QByteArray>(decoded[2]), hex("0102"));
    EXPECT_EQ(std::get<QString>(decoded[3]), QString());
}

TEST(Abi, MalformedResultsAreRefused)
{
    const QByteArray word1 = QByteArray(31, '\0') + '\x01';
    const QByteArray hugeOffset = QByteArray(1, '\x7f') + QByteArray(31, '\xff');
    struct Case {
        const char *name;
        QString type;
        QByteArray data;
    } cases[] = {
        {"empty result", "uint256", {}},
        {"short word", "uint256", QByteArray(31, '\0')},
        {"uint8 above 255", "uint8", QByteArray(30, '\0') + hex("0100")},
        {"bool of 2", "bool", QByteArray(31, '\0') + '\x02'},
        {"address with high bits", "address", QByteArray(1, '\x01') + QByteArray(31, '\0')},
        {"string offset beyond data", "string", hugeOffset},
        {"string length beyond data", "string", QByteArray(31, '\0') + '\x20' + hugeOffset},
        {"string cut short", "string", QByteArray(31, '\0') + '\x20' + QByteArray(31, '\0') + '\x40' + word1},
    };
    for (const Case &c : cases) {
        try {
            Abi::decode({{"x", c.type}}, c.data);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const ChainError &error) {
            EXPECT_EQ(error.kind(), ChainError::Kind::BadReply) << c.name;
        }
    }
}

} // namespace

namespace {

TEST(Erc20, TheBindingFindsTheStandardFunctionsByPosition)
{
    struct Case {
        quelt::chains::Erc20::Member member;
        const char *signature;
        const char *selector;
    } cases[] = {
        {Erc20::Name, "name()", "06fdde03"},
        {Erc20::Approve, "approve(address,uint256)", "095ea7b3"},
        {Erc20::TotalSupply, "totalSupply()", "18160ddd"},
        {Erc20::TransferFrom, "transferFrom(address,address,uint256)", "23b872dd"},
        {Erc20::Decimals, "decimals()", "313ce567"},
        {Erc20::BalanceOf, "balanceOf(address)", "70a08231"},
        {Erc20::Symbol, "symbol()", "95d89b41"},
        {Erc20::Transfer, "transfer(address,uint256)", "a9059cbb"},
        {Erc20::Allowance, "allowance(address,address)", "dd62ed3e"},
    };
    for (const Case &c : cases) {
        const AbiFunction &function = Erc20::abi().at(c.member);
        EXPECT_EQ(function.kind, QStringLiteral("function"));
        EXPECT_EQ(function.signature(), QLatin1String(c.signature));
        EXPECT_EQ(function.selector().toHex(), QByteArray(c.selector));
    }
    EXPECT_EQ(Erc20::abi().at(Erc20::Fallback).kind, QStringLiteral("fallback"));
    EXPECT_EQ(Erc20::abi().at(Erc20::TransferEvent).name, QStringLiteral("Transfer"));
    EXPECT_EQ(Erc20::abi().at(Erc20::BalanceOf).outputs.at(0).name, QStringLiteral("balance"));
    // A transfer's call data: selector, recipient word, amount word.
    const QByteArray data = Erc20::transferData(QByteArray(20, '\x22'), UInt256(5));
    EXPECT_EQ(data.size(), 4 + 64);
    EXPECT_EQ(data.mid(4, 32), QByteArray(12, '\0') + QByteArray(20, '\x22'));
}

} // namespace
