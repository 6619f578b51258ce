// The records that cross the wallet core's boundary, one JSON table per
// family: what is read, and the exact JSON written back (key order, null
// against left out, addresses raw); the union readers' failures; addresses,
// instants and hashing as the records use them.
#include "Boc.h"
#include "ChainDecoding.h"
#include "ChainRecords.h"
#include "ContractRecords.h"
#include "JsonText.h"
#include "StdAddress.h"
#include "TokenWalletTransaction.h"
#include "VectorFiles.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace quelt::walletcore {
namespace {

const std::string kRawA = "0:" + std::string(64, 'a');
const std::string kRawB = "-1:" + std::string(64, '3');
std::string friendlyOf(const std::string &raw) { return StdAddress::parseRaw(raw)->toFriendly(); }

// Reads `input` with the record's reader and writes it back, from a parsed
// tree and straight from the text.
struct RoundTrip {
    std::function<Json(const Json &)> tree;
    std::function<Json(const std::string &)> text;
};
template <typename R>
RoundTrip through()
{
    return {[](const Json &input) { return R::fromJson(input).toJson(); },
            [](const std::string &input) { return readJsonText<R>(input).toJson(); }};
}

struct RoundTripCase {
    const char *name;
    RoundTrip roundTrip;
    std::string input;
    std::string written; // compared as text: key order counts
};

void runTable(const std::vector<RoundTripCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json written = c.roundTrip.tree(Json::parse(c.input));
        EXPECT_EQ(written.dump(), Json::parse(c.written).dump());
        EXPECT_EQ(c.roundTrip.text(c.input).dump(), written.dump());
        // What was written reads back to the same JSON.
        EXPECT_EQ(c.roundTrip.tree(written).dump(), written.dump());
    }
}

std::string message(const std::string &src)
{
    return R"({"hash":"h","src":")" + src
           + R"(","dst":null,"value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null})";
}

TEST(BoundaryRecordsTest, ChainAndStateRecordsRoundTrip)
{
    const std::string friendlyA = friendlyOf(kRawA);
    const std::string inTx = R"({"id":{"lt":"7","hash":"aa"},"createdAt":12.9,"aborted":false,
        "origStatus":"active","endStatus":"frozen","totalFees":"100000000000000000000000000001","inMessage":)"
                             + message(friendlyA) + R"(,"outMessages":[]})";
    const std::string outTx = R"({"id":{"lt":"7","hash":"aa"},"prevTransactionId":null,"createdAt":12,"aborted":false,
        "origStatus":"active","endStatus":"frozen","totalFees":"100000000000000000000000000001","inMessage":)"
                              + message(kRawA) + R"(,"outMessages":[],"boc":null})";
    runTable({
        {"transaction without exit and result codes", through<Transaction>(), inTx, outTx},
        {"transaction with both codes keeps them in place", through<Transaction>(),
         R"({"id":{"lt":"7","hash":"aa"},"createdAt":1,"aborted":true,"exitCode":-14,"resultCode":0,"origStatus":"uninit",
             "endStatus":"nonexist","totalFees":"0","inMessage":)" + message(kRawA) + R"(,"outMessages":[],"boc":"te6"})",
         R"({"id":{"lt":"7","hash":"aa"},"prevTransactionId":null,"createdAt":1,"aborted":true,"exitCode":-14,"resultCode":0,
             "origStatus":"uninit","endStatus":"nonexist","totalFees":"0","inMessage":)" + message(kRawA)
             + R"(,"outMessages":[],"boc":"te6"})"},
        {"transactions list without continuation", through<TransactionsList>(), R"({"transactions":[]})",
         R"({"transactions":[],"info":null})"},
        {"transactions list with continuation and info", through<TransactionsList>(),
         R"({"info":{"minLt":"1","maxLt":"9","batchType":"new"},"continuation":{"lt":"1","hash":"c"},"transactions":[]})",
         R"({"transactions":[],"continuation":{"lt":"1","hash":"c"},"info":{"minLt":"1","maxLt":"9","batchType":"new"}})"},
        {"last transaction id with null hash", through<LastTransactionId>(), R"({"isExact":false,"lt":"3","hash":null})",
         R"({"isExact":false,"lt":"3"})"},
        {"pending transaction without source", through<PendingTransaction>(), R"({"messageHash":"m","expireAt":60.999})",
         R"({"messageHash":"m","src":null,"expireAt":60})"},
        {"token wallet asset under its snake-case key", through<TokenWalletAsset>(),
         R"({"root_token_contract":")" + friendlyA + R"("})", R"({"root_token_contract":")" + kRawA + R"("})"},
        {"wallet asset of kind walletV4R2", through<TonWalletAsset>(),
         R"({"address":")" + kRawA + R"(","publicKey":"Ab01","contract":{"type":"walletV4R2","data":null}})",
         R"({"address":")" + kRawA + R"(","publicKey":"Ab01","contract":{"type":"walletV4R2"}})"},
        {"wallet asset of multisig kind Multisig2_1", through<TonWalletAsset>(),
         R"({"address":")" + kRawA + R"(","publicKey":"k","contract":{"type":"multisig","data":"Multisig2_1"}})",
         R"({"address":")" + kRawA + R"(","publicKey":"k","contract":{"data":"Multisig2_1","type":"multisig"}})"},
        {"account with depools", through<AssetsList>(),
         R"({"name":"N","tonWallet":{"address":")" + kRawB + R"(","publicKey":"k","contract":{"type":"everWallet"}},
             "additionalAssets":{"venom":{"token_wallets":[],"depools":[{"address":")" + friendlyOf(kRawB) + R"("}]}}})",
         R"({"name":"N","tonWallet":{"address":")" + kRawB + R"(","publicKey":"k","contract":{"type":"everWallet"}},
             "additionalAssets":{"venom":{"token_wallets":[],"depools":[{"address":")" + kRawB + R"("}]}}})"},
        {"raw contract state that does not exist", through<RawContractState>(),
         R"({"type":"notExists","data":{"timings":{"genLt":"1","genUtime":2}}})",
         R"({"data":{"timings":{"genLt":"1","genUtime":2}},"type":"notExists"})"},
    });
    // Records the repositories only write.
    EXPECT_EQ(ContractUpdatesSubscription{}.toJson().dump(), "{}");
}

TEST(BoundaryRecordsTest, TokenWalletTransactionsRoundTrip)
{
    const std::string friendlyA = friendlyOf(kRawA);
    runTable({
        {"accept", through<TokenWalletTransaction>(), R"({"type":"accept","data":"1000"})",
         R"({"data":"1000","type":"accept"})"},
        {"transfer bounced", through<TokenWalletTransaction>(), R"({"data":"7","type":"transfer_bounced"})",
         R"({"data":"7","type":"transfer_bounced"})"},
        {"swap-back bounced, big amount", through<TokenWalletTransaction>(),
         R"({"data":"115792089237316195423570985008687907853269984665640564039457584007913129639935","type":"swap_back_bounced"})",
         R"({"data":"115792089237316195423570985008687907853269984665640564039457584007913129639935","type":"swap_back_bounced"})"},
        {"outgoing transfer to an owner wallet named user-friendly", through<TokenWalletTransaction>(),
         R"({"type":"outgoing_transfer","data":{"to":{"type":"ownerWallet","data":")" + friendlyA + R"("},"tokens":"5"}})",
         R"({"data":{"to":{"data":")" + kRawA + R"(","type":"ownerWallet"},"tokens":"5"},"type":"outgoing_transfer"})"},
        {"incoming transfer keeps its camel-case key", through<TokenWalletTransaction>(),
         R"({"type":"incoming_transfer","data":{"tokens":"2","senderAddress":")" + kRawB + R"("}})",
         R"({"data":{"tokens":"2","senderAddress":")" + kRawB + R"("},"type":"incoming_transfer"})"},
        {"swap back keeps its snake-case keys", through<TokenWalletTransaction>(),
         R"({"type":"swap_back","data":{"callback_payload":"te6","callback_address":")" + friendlyA + R"(","tokens":"3"}})",
         R"({"data":{"tokens":"3","callback_address":")" + kRawA + R"(","callback_payload":"te6"},"type":"swap_back"})"},
        {"jetton transfer", through<TokenWalletTransaction>(),
         R"({"type":"transfer","data":{"tokens":"9","to":")" + kRawB + R"("}})",
         R"({"data":{"tokens":"9","to":")" + kRawB + R"("},"type":"transfer"})"},
        {"jetton internal transfer", through<TokenWalletTransaction>(),
         R"({"type":"internal_transfer","data":{"tokens":"9","from":")" + kRawB + R"("}})",
         R"({"data":{"tokens":"9","from":")" + kRawB + R"("},"type":"internal_transfer"})"},
    });
}

TEST(BoundaryRecordsTest, TokenWalletTransactionMembersCompareByPayload)
{
    const auto accept = TokenWalletTransaction::fromJson({{"type", "accept"}, {"data", "1000"}});
    EXPECT_EQ(accept.index(), TokenWalletTransactionMember::accept);
    EXPECT_EQ(accept.get<TokenWalletTransactionMember::accept>(), BigInt(1000));
    const auto same = TokenWalletTransaction::make<TokenWalletTransactionMember::accept>(BigInt(1000));
    const auto bounced = TokenWalletTransaction::make<TokenWalletTransactionMember::transferBounced>(BigInt(1000));
    EXPECT_EQ(accept, same);
    EXPECT_EQ(accept.hash(), same.hash());
    EXPECT_NE(accept, bounced);
    EXPECT_NE(accept.hash(), bounced.hash());
    // A member read by its own reader without "type" writes its tag.
    const auto own = TokenWalletTransaction::readMember(TokenWalletTransactionMember::swapBackBounced, {{"data", "4"}});
    EXPECT_EQ(own.toJson().dump(), R"({"data":"4","type":"swap_back_bounced"})");
    EXPECT_EQ(own.toString(), QStringLiteral("TokenWalletTransaction.swapBackBounced(data: 4)"));

    const auto swap = TokenWalletTransaction::fromJson(Json::parse(
        R"({"type":"swap_back","data":{"tokens":"3","callback_address":")" + kRawA + R"(","callback_payload":"p"}})"));
    EXPECT_TRUE(swap.toString().startsWith(QStringLiteral("TokenWalletTransaction.swapBack(data: TokenSwapBack(tokens: 3, ")));

    // A found transaction without a meaning keeps null data.
    const Json found = Json::parse(R"({"transaction":{"id":{"lt":"1","hash":"h"},"createdAt":1,"aborted":false,
        "origStatus":"active","endStatus":"active","totalFees":"0","inMessage":)" + message(kRawA)
                                   + R"(,"outMessages":[]},"data":null})");
    const auto withData = TransactionWithData<TokenWalletTransaction>::fromJson(
        found, [](const Json &j) { return TokenWalletTransaction::fromJson(j); });
    EXPECT_FALSE(withData.data);
}

TEST(BoundaryRecordsTest, PayloadsOfTheWrongShapeFailTheRead)
{
    const struct {
        const char *json;
        JsonReadError::Kind kind;
    } cases[] = {
        {R"({"type":"accept","data":1000})", JsonReadError::Kind::Type},
        {R"({"type":"accept","data":"10.5"})", JsonReadError::Kind::Format},
        {R"({"type":"accept"})", JsonReadError::Kind::Type},
        {R"({"type":"swap_back","data":"3"})", JsonReadError::Kind::Type},
        {R"({"type":"incoming_transfer","data":{"tokens":"1"}})", JsonReadError::Kind::Type},
        {R"({"type":"outgoing_transfer","data":{"to":{"type":"ownerWallet","data":5},"tokens":"1"}})",
         JsonReadError::Kind::Type},
    };
    for (const auto &c : cases) {
        try {
            TokenWalletTransaction::fromJson(Json::parse(c.json));
            ADD_FAILURE() << c.json << ": read";
        } catch (const JsonReadError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json << ": " << e.what();
        }
    }
}

// An unknown or case-changed tag fails with the message quoting it and the
// name of the innermost union that could not read it.
TEST(BoundaryRecordsTest, UnknownUnionTagsNameTheInnermostUnion)
{
    const std::string inMsg = message(kRawA);
    const struct {
        const char *name;
        std::function<void(const Json &)> read;
        std::string json;
        std::string unionName;
        std::string detail;
    } cases[] = {
        {"wallet interaction method", [](const Json &j) { TransactionAdditionalInfo::fromJson(j); },
         R"({"type":"wallet_interaction","data":{"method":{"type":"Multisig"}}})", "WalletInteractionMethod",
         R"(Invalid union type "Multisig"!)"},
        {"multisig transaction inside the method", [](const Json &j) { TransactionAdditionalInfo::fromJson(j); },
         R"({"type":"wallet_interaction","data":{"method":{"type":"multisig","data":{"type":"execute"}}}})",
         "MultisigTransaction", R"(Invalid union type "execute"!)"},
        {"raw contract state", [](const Json &j) { RawContractState::fromJson(j); },
         R"({"type":"NotExists","data":{}})", "RawContractState", R"(Invalid union type "NotExists"!)"},
        {"token wallet transaction", [](const Json &j) { TokenWalletTransaction::fromJson(j); },
         R"({"type":"Accept","data":"1"})", "TokenWalletTransaction", R"(Invalid union type "Accept"!)"},
        {"recipient inside a token transfer", [](const Json &j) { TokenWalletTransaction::fromJson(j); },
         R"({"type":"outgoing_transfer","data":{"to":{"type":"owner_wallet","data":"x"},"tokens":"1"}})",
         "TransferRecipient", R"(Invalid union type "owner_wallet"!)"},
        {"wallet type inside an asset", [](const Json &j) { TonWalletAsset::fromJson(j); },
         R"({"address":"x","publicKey":"k","contract":{"type":"WalletV4R2"}})", "WalletType",
         R"(Invalid union type "WalletV4R2"!)"},
        {"missing tag", [](const Json &j) { TokenWalletTransaction::fromJson(j); }, R"({"data":"1"})",
         "TokenWalletTransaction", R"(Invalid union type "null"!)"},
        {"known payload", [](const Json &j) { KnownPayload::fromJson(j); }, R"({"type":"Comment","data":"x"})",
         "KnownPayload", R"(Invalid union type "Comment"!)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read(Json::parse(c.json));
            ADD_FAILURE() << "read";
        } catch (const JsonReadError &e) {
            EXPECT_EQ(e.kind(), JsonReadError::Kind::UnionType);
            EXPECT_EQ(e.record(), c.unionName);
            EXPECT_EQ(e.key(), "type");
            EXPECT_EQ(e.detail(), c.detail);
        }
    }
    // The same failures straight from the text.
    const struct {
        std::function<void(const std::string &)> read;
        std::string json;
        std::string unionName;
    } fromText[] = {
        {[](const std::string &t) { readJsonText<TransactionAdditionalInfo>(t); },
         R"({"type":"wallet_interaction","data":{"method":{"type":"Multisig"}}})", "WalletInteractionMethod"},
        {[](const std::string &t) { readJsonText<TokenWalletTransaction>(t); },
         R"({"type":"outgoing_transfer","data":{"to":{"type":"owner_wallet","data":"x"},"tokens":"1"}})",
         "TransferRecipient"},
        {[](const std::string &t) { readJsonText<RawContractState>(t); }, R"({"type":5})", "RawContractState"},
    };
    for (const auto &c : fromText) {
        try {
            c.read(c.json);
            ADD_FAILURE() << c.json;
        } catch (const JsonReadError &e) {
            EXPECT_EQ(e.record(), c.unionName);
            EXPECT_EQ(e.kind(), JsonReadError::Kind::UnionType);
        }
    }
}

// The tree and the text readers agree where JSON leaves room: a name given
// twice takes its last value at the place of its first, and the nesting
// bound is the same.
TEST(BoundaryRecordsTest, TreeAndTextReadersAgree)
{
    const std::string twice = R"({"name":"first","tonWallet":{"address":")" + kRawA
                              + R"(","publicKey":"k","contract":{"type":"everWallet"}},"additionalAssets":{
        "a":{"token_wallets":[],"depools":[]},"b":{"token_wallets":[],"depools":[]},
        "a":{"token_wallets":[{"root_token_contract":")" + kRawB + R"("}],"depools":[]}},"name":"second"})";
    const auto tree = AssetsList::fromJson(parseJsonText(twice));
    const auto text = readJsonText<AssetsList>(twice);
    EXPECT_EQ(tree, text);
    EXPECT_EQ(text.name, QStringLiteral("second"));
    ASSERT_EQ(text.additionalAssets.size(), 2u);
    EXPECT_EQ(text.additionalAssets[0].first, QStringLiteral("a"));
    EXPECT_EQ(text.additionalAssets[0].second.tokenWallets.size(), 1u);

    for (const int depth : {64, 65}) {
        const std::string nested = R"({"type":"comment","data":"x","deep":)" + std::string(depth - 1, '[')
                                   + std::string(depth - 1, ']') + "}";
        const bool treeReads = [&] {
            try {
                (void)KnownPayload::fromJson(parseJsonText(nested));
                return true;
            } catch (const JsonReadError &) {
                return false;
            }
        }();
        const bool textReads = [&] {
            try {
                (void)readJsonText<KnownPayload>(nested);
                return true;
            } catch (const JsonReadError &) {
                return false;
            }
        }();
        EXPECT_EQ(treeReads, depth == 64) << depth;
        EXPECT_EQ(textReads, treeReads) << depth;
    }
    for (const char *bad : {"", "{", R"({"type":"accept","data":"1"} x)", "\xff"})
        EXPECT_THROW(readJsonText<TokenWalletTransaction>(bad), JsonReadError) << bad;
}

// Addresses inside records: raw and user-friendly forms of one account
// make equal records that hash alike; a record holding text that is no
// address still compares and hashes, and only writing it fails.
TEST(BoundaryRecordsTest, RecordsHoldAddressesAsValues)
{
    const struct {
        std::string text;
        bool raw;
    } forms[] = {
        {"0:" + std::string(64, 'e'), true}, {"123:abc", true}, {"-1:", true},
        {"1234:abc", false},                 {":abc", false},   {friendlyOf(kRawA), false},
    };
    for (const auto &f : forms)
        EXPECT_EQ(Address(QString::fromStdString(f.text)).isRaw(), f.raw) << f.text;

    const auto viaRaw = JettonOutgoingTransfer::fromJson({{"tokens", "1"}, {"to", kRawA}});
    const auto viaFriendly = JettonOutgoingTransfer::fromJson({{"tokens", "1"}, {"to", friendlyOf(kRawA)}});
    EXPECT_EQ(viaRaw, viaFriendly);
    EXPECT_EQ(viaRaw.hash(), viaFriendly.hash());
    EXPECT_EQ(viaRaw.to.compareTo(viaFriendly.to), 0);
    // Written user-friendly, read back raw and equal.
    const auto back = JettonOutgoingTransfer::fromJson(viaFriendly.toJson());
    EXPECT_EQ(back.to.address().toStdString(), kRawA);
    EXPECT_EQ(back, viaFriendly);
    std::unordered_set<JettonOutgoingTransfer, RecordHash> set{viaRaw};
    EXPECT_EQ(set.count(viaFriendly), 1u);

    const auto broken = JettonOutgoingTransfer::fromJson({{"tokens", "1"}, {"to", "123:abc"}});
    EXPECT_NO_THROW((void)broken.hash());
    EXPECT_NO_THROW((void)(broken == viaRaw));
    EXPECT_NE(broken, viaRaw);
    EXPECT_EQ(broken, JettonOutgoingTransfer::fromJson({{"tokens", "1"}, {"to", "123:abc"}}));
    EXPECT_THROW(broken.toJson(), WalletCoreError);
    EXPECT_EQ(broken.toString(), QStringLiteral("JettonOutgoingTransfer(tokens: 1, to: 123:abc)"));
    const auto union_ = TokenWalletTransaction::make<TokenWalletTransactionMember::transfer>(broken);
    EXPECT_NO_THROW((void)union_.hash());

    // Short display forms are of the text as held.
    EXPECT_EQ(Address(QStringLiteral("0:abcd")).toEllipseString(), QStringLiteral("0:abcd"));
    EXPECT_EQ(Address(QStringLiteral("0:abcde")).toEllipseString(), QStringLiteral("0:abcd...bcde"));
    // Zero-state accounts: lower-case masterchain text.
    EXPECT_TRUE(Address(QString::fromStdString("-1:" + std::string(64, 'f'))).isZeroState());
    EXPECT_FALSE(Address(QString::fromStdString("0:" + std::string(64, 'f'))).isZeroState());
}

TEST(BoundaryRecordsTest, InstantsAreWholeSecondsBothWays)
{
    const struct {
        Json wire;
        qint64 readMs;
    } reads[] = {{12.9, 12000}, {12, 12000}, {-0.5, 0}, {1700000000.999, 1700000000000}};
    for (const auto &r : reads) {
        const auto pending = PendingTransaction::fromJson({{"messageHash", "m"}, {"expireAt", r.wire}});
        EXPECT_EQ(pending.expireAt.value.toMSecsSinceEpoch(), r.readMs) << r.wire.dump();
    }
    PendingTransaction pending;
    pending.messageHash = QStringLiteral("m");
    for (const auto &[ms, seconds] : {std::pair<qint64, int>{5999, 5}, {5000, 5}, {999, 0}}) {
        pending.expireAt.value = QDateTime::fromMSecsSinceEpoch(ms);
        EXPECT_EQ(pending.toJson()["expireAt"], seconds) << ms;
    }
}

// Hashing follows equality for the records that are only written, too.
TEST(BoundaryRecordsTest, WrittenRecordsHashLikeTheyCompare)
{
    const Address raw(QString::fromStdString(kRawA));
    const Address friendly(QString::fromStdString(friendlyOf(kRawA)));
    PendingTransactionWithData a;
    a.transaction = PendingTransaction::fromJson({{"messageHash", "m"}, {"expireAt", 60}});
    a.destination = raw;
    a.amount = BigInt(42);
    a.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    PendingTransactionWithData b = a;
    b.destination = friendly;
    b.createdAt = a.createdAt.toLocalTime(); // the same instant in another zone
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.amount = BigInt(43);
    EXPECT_NE(a.hash(), b.hash());

    EXPECT_EQ((ContractUpdatesSubscription{true, std::nullopt}.hash()),
              (ContractUpdatesSubscription{true, std::nullopt}.hash()));
    EXPECT_NE((ContractUpdatesSubscription{true, std::nullopt}.hash()),
              (ContractUpdatesSubscription{std::nullopt, true}.hash()));
    EXPECT_EQ((IgnoreTransactionTreeSimulationError{5, raw}.hash()),
              (IgnoreTransactionTreeSimulationError{5, friendly}.hash()));
}

// The independent peer's address set: every user-friendly form it printed
// names the same record value as the raw form.
TEST(BoundaryRecordsPeerTest, PeerAddressFormsMakeEqualRecords)
{
    const auto vectors = test::loadVectors("addresses.json");
    std::vector<Address> sorted;
    for (const auto &v : vectors.at("addresses")) {
        const std::string raw = v.at("raw");
        const auto rawAsset = TokenWalletAsset::fromJson({{"root_token_contract", raw}});
        for (const auto &form : v.at("forms")) {
            const auto asset = TokenWalletAsset::fromJson({{"root_token_contract", form.at("text")}});
            EXPECT_EQ(asset, rawAsset) << form.at("text");
            EXPECT_EQ(asset.hash(), rawAsset.hash());
            EXPECT_EQ(asset.rootTokenContract.compareTo(rawAsset.rootTokenContract), 0);
            EXPECT_EQ(asset.toJson()["root_token_contract"], raw);
            sorted.push_back(asset.rootTokenContract);
        }
    }
    // Sorting the friendly forms orders them by raw form.
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted[i - 1].toRaw(), sorted[i].toRaw());
}

// Transactions the core decoded from the peer's bags of cells cross the
// boundary as JSON and read back equal, field by field.
TEST(BoundaryRecordsPeerTest, DecodedPeerTransactionsCrossAsJson)
{
    const auto vectors = test::loadVectors("records.json");
    int crossed = 0;
    for (const auto &v : vectors.at("transactions")) {
        Transaction decoded;
        try {
            const auto bytes = test::fromHex(v.at("boc").get<std::string>());
            decoded = decodeTransaction(Boc::deserializeOne(bytes, BocLimits::transaction()));
        } catch (const WalletCoreError &) {
            continue; // transactions the decoder refuses are covered by the cell tests
        }
        const auto back = Transaction::fromJson(Json::parse(decoded.toJson().dump()));
        EXPECT_EQ(back.id, decoded.id);
        EXPECT_EQ(back.createdAt, decoded.createdAt);
        EXPECT_EQ(back.totalFees, decoded.totalFees);
        EXPECT_EQ(back.inMessage, decoded.inMessage);
        EXPECT_EQ(back.outMessages, decoded.outMessages);
        EXPECT_EQ(back, decoded);
        EXPECT_EQ(back.hash(), decoded.hash());
        ++crossed;
    }
    EXPECT_GT(crossed, 0);
}

} // namespace
} // namespace quelt::walletcore

namespace quelt::walletcore {
namespace {

// Text from outside is parsed with a bound on nesting; brackets inside
// strings (escaped quotes included) do not count.
TEST(BoundaryRecordsTest, OutsideJsonIsParsedWithBoundedNesting)
{
    const struct {
        std::string text;
        bool reads;
    } cases[] = {
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
        {std::string(100000, '['), false},
        {R"({"comment":"[[[[{{{{ \" [[[[","n":[1,2]})", true},
        {R"({"a":)", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        if (c.reads) {
            EXPECT_NO_THROW(parseJsonText(c.text));
        } else {
            try {
                parseJsonText(c.text);
                ADD_FAILURE() << "parsed";
            } catch (const JsonReadError &e) {
                EXPECT_EQ(e.kind(), JsonReadError::Kind::Format);
            }
        }
    }
    EXPECT_EQ(parseJsonText(R"({"comment":"[[ \" {"})")["comment"], "[[ \" {");
}

} // namespace
} // namespace quelt::walletcore
