/*
 * Reads token state, encodes transfer bodies and explains received messages for two token
 * families, TIP-3 and jettons. TIP-3 contracts are asked through ABI getters run locally on the
 * account cell, the newer ABI first and the older one when the first getter goes unanswered.
 * Jetton contracts are asked through get-methods whose stack items are checked one at a time.
 * These state readers throw when a required answer is missing or malformed, while
 * decodeTokenTransaction answers JSON null for a body it cannot explain. The transfer builders
 * return a message body only; nothing here sends it.
 */
#include "TokenContracts.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <CellSlice.h>
#include <Hashes.h>
#include <Hashmap.h>
#include <TlbRecords.h>
#include <WalletCoreError.h>
#include <abi/AbiContract.h>
#include <abi/AbiUtilities.h>

#include <GetMethod.h>

#include <QByteArray>
#include <QString>

#include <array>

namespace quelt::kestrom::tokens {

namespace carried {
extern const unsigned char kTokenRoot_abi_json[];
extern const std::size_t kTokenRoot_abi_jsonSize;
extern const unsigned char kTokenWallet_abi_json[];
extern const std::size_t kTokenWallet_abi_jsonSize;
extern const unsigned char kRootTokenContractV4_abi_json[];
extern const std::size_t kRootTokenContractV4_abi_jsonSize;
extern const unsigned char kTONTokenWalletV4_abi_json[];
extern const std::size_t kTONTokenWalletV4_abi_jsonSize;
} // namespace carried

using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellSlice;
using walletcore::Json;
using walletcore::WalletCoreError;
using walletcore::abi::AbiContract;
using walletcore::abi::AbiUtilities;

namespace {

// The length is explicit, so the carried bytes need no terminating zero.
std::string text(const unsigned char *bytes, std::size_t size) { return std::string(reinterpret_cast<const char *>(bytes), size); }

[[noreturn]] void fail(const std::string &message) { throw WalletCoreError(message); }

// The code, data and context of an active account, for a local run.
struct ActiveAccount {
    CellRef code;
    CellRef data;
    tvm::SmcContext context;
};

// Only the code is required; the data cell is handed on as found and may be null. The clock comes
// from the caller, so a getter that depends on time sees the caller's time.
ActiveAccount openAccount(const CellRef &accountCell, const walletcore::abi::MessageClock &clock)
{
    const auto account = walletcore::tlb::loadAccount(accountCell);
    if (!account || account->state != walletcore::tlb::Account::State::Active || !account->stateInit
        || !account->stateInit->code)
        fail("The contract is not deployed");
    const auto raw = account->address.toRaw();
    // The address takes a detour through its raw text, which turns the general message address
    // into the workchain and id form that the run context needs.
    const auto address = raw ? StdAddress::parseRaw(*raw) : std::nullopt;
    if (!address)
        fail("The contract has no internal address");
    ActiveAccount active;
    active.code = account->stateInit->code;
    active.data = account->stateInit->data;
    // The context counts whole seconds: a clock at 1700000000500 ms gives 1700000000.
    active.context.now = std::uint32_t(clock.nowMs() / 1000);
    active.context.balance = tvm::Int257::fromDecimal(account->balance.grams.toString()).value_or(tvm::Int257(0));
    active.context.address = *address;
    active.context.code = active.code;
    return active;
}

// Runs one getter against a snapshot of the account. `args` go onto the stack in the order given,
// and a run that does not succeed becomes an error with its exit code, so callers only ever see
// the stack of a successful run.
tvm::GetMethodResult runGetMethod(const CellRef &accountCell, const char *method, std::vector<tvm::Value> args,
                                  const walletcore::abi::MessageClock &clock)
{
    const ActiveAccount account = openAccount(accountCell, clock);
    tvm::GetMethodResult result = tvm::runGetMethod(account.code, account.data, tvm::methodIdFromName(method),
                                                    std::move(args), account.context);
    if (!result.succeeded())
        fail(std::string(method) + " failed with exit code " + std::to_string(result.exitCode));
    return result;
}

// The reference points into `result`, which must outlive it. Index 2 needs at least three values
// on the stack; additional ones are ignored.
const tvm::Value &stackItem(const tvm::GetMethodResult &result, std::size_t index, const char *method)
{
    if (result.stack.size() <= index)
        fail(std::string(method) + " answered too few values");
    return result.stack[index];
}

BigInt intItem(const tvm::GetMethodResult &result, std::size_t index, const char *method)
{
    const tvm::Value &value = stackItem(result, index, method);
    if (!value.isInt())
        fail(std::string(method) + " answered a non-integer where the standard has one");
    // The virtual machine's integer and BigInt are separate types, and decimal text carries the
    // value between them without narrowing it. The sign is kept, so callers that need a
    // non-negative number check for it themselves.
    const auto parsed = BigInt::parse(value.asInt().toDecimal());
    if (!parsed)
        fail(std::string(method) + " answered an invalid integer");
    return *parsed;
}

// The address reader works on a CellSlice, not on the virtual machine's slice, so the content is
// first copied into a new cell.
CellRef cellOfSlice(const tvm::Slice &slice)
{
    tvm::Builder copy;
    copy.storeSlice(slice);
    return copy.finalize();
}

walletcore::tlb::MsgAddress addressItem(const tvm::GetMethodResult &result, std::size_t index, const char *method)
{
    const tvm::Value &value = stackItem(result, index, method);
    if (value.type() != tvm::Value::Type::Slice)
        fail(std::string(method) + " answered a non-address where the standard has one");
    CellSlice slice(cellOfSlice(value.asSlice()));
    return walletcore::tlb::loadMsgAddress(slice);
}

// Stricter than addressItem: an address with no raw form, such as addr_none, is an error here. It
// serves the answers where an owner, master or wallet must exist.
StdAddress stdAddressItem(const tvm::GetMethodResult &result, std::size_t index, const char *method)
{
    const auto raw = addressItem(result, index, method).toRaw();
    const auto address = raw ? StdAddress::parseRaw(*raw) : std::nullopt;
    if (!address)
        fail(std::string(method) + " answered no internal address");
    return *address;
}

CellRef cellItem(const tvm::GetMethodResult &result, std::size_t index, const char *method)
{
    const tvm::Value &value = stackItem(result, index, method);
    if (value.type() == tvm::Value::Type::Cell)
        return value.asCell();
    // A null on the stack is accepted as "no cell", so callers must be ready for a null reference.
    if (value.type() == tvm::Value::Type::Null)
        return nullptr;
    fail(std::string(method) + " answered a non-cell where the standard has one");
}

// One responsible getter of a TIP-3 contract; none when the contract does
// not answer it (another version, or no token at all).
std::optional<Json> responsible(const std::string &account, const std::string &abi, const std::string &method,
                                const Json &input, const walletcore::abi::MessageClock &clock)
{
    Json answer;
    try {
        answer = Json::parse(AbiUtilities::runLocal(account, abi, input.dump(), method, true, std::nullopt, clock));
    } catch (const WalletCoreError &) {
        // Only WalletCoreError counts as "not answered", which is what lets callers probe one
        // contract version and then try another. Other exceptions pass through.
        return std::nullopt;
    }
    const auto output = answer.find("output");
    if (output == answer.end() || !output->is_object())
        return std::nullopt;
    // The single return value is looked up as "value0": an output of {"value0": "9"} answers "9".
    // A getter that returns a struct has the whole object there.
    const auto value = output->find("value0");
    if (value == output->end())
        return std::nullopt;
    return *value;
}

// Used once the contract version is settled, when a missing answer is an error and no longer a
// hint to try the other ABI. `what` ends the error sentence, so it must read well after "does not
// answer".
Json require(const std::optional<Json> &value, const char *what)
{
    if (!value)
        fail(std::string("The token contract does not answer ") + what);
    return *value;
}

// The older-version readers pass JSON null for a missing field, which fails here with the field's
// name in the message.
std::string stringOf(const Json &value, const char *what)
{
    if (!value.is_string())
        fail(std::string("The token contract answered an invalid ") + what);
    return value.get<std::string>();
}

std::int64_t intOf(const Json &value, const char *what)
{
    // Both "9" and a bare 9 are accepted; dump() gives the digits of the bare number without
    // quotes.
    const std::string digits = value.is_string() ? value.get<std::string>() : value.dump();
    const auto parsed = BigInt::parse(digits);
    // Eighteen digits are at most 999999999999999999, below the 64-bit limit of
    // 9223372036854775807, so the stoll below cannot overflow. A nineteen-digit value is refused
    // even if it would fit.
    if (!parsed || parsed->isNegative() || parsed->toString().size() > 18)
        fail(std::string("The token contract answered an invalid ") + what);
    return std::stoll(parsed->toString());
}

StdAddress addressOf(const Json &value, const char *what)
{
    const auto address = value.is_string() ? StdAddress::parseRaw(value.get<std::string>()) : std::nullopt;
    if (!address)
        fail(std::string("The token contract answered an invalid ") + what);
    return *address;
}

// An ABI "bytes" value (hexadecimal) as text.
QString bytesText(const Json &value, const char *what)
{
    // For example, "546f6b656e" becomes the five bytes of "Token".
    const QByteArray hex = QByteArray::fromStdString(stringOf(value, what));
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

std::string accountText(const CellRef &account) { return Boc::toBase64(account); }

// The payload argument of a TIP-3 transfer needs a cell, so "no payload" is written as a cell
// without bits or references.
Json emptyCellText()
{
    CellBuilder empty;
    return Boc::toBase64(empty.build());
}

} // namespace

// The text is copied on the first call and kept for the life of the program, so the returned
// reference stays valid. The three accessors below work the same way.
const std::string &tip3RootAbi()
{
    static const std::string abi = text(carried::kTokenRoot_abi_json, carried::kTokenRoot_abi_jsonSize);
    return abi;
}
const std::string &tip3WalletAbi()
{
    static const std::string abi = text(carried::kTokenWallet_abi_json, carried::kTokenWallet_abi_jsonSize);
    return abi;
}
const std::string &oldTip3RootAbi()
{
    static const std::string abi =
        text(carried::kRootTokenContractV4_abi_json, carried::kRootTokenContractV4_abi_jsonSize);
    return abi;
}
const std::string &oldTip3WalletAbi()
{
    static const std::string abi = text(carried::kTONTokenWalletV4_abi_json, carried::kTONTokenWalletV4_abi_jsonSize);
    return abi;
}

void storeAddress(CellBuilder &builder, const StdAddress &address)
{
    // This is the standard internal address: tag 10, no anycast, a signed 8-bit workchain (so that
    // -1 can be stored) and the 256-bit id, 2 + 1 + 8 + 256 = 267 bits in all.
    builder.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
}

// --- TIP-3 ----------------------------------------------------------------------

RootTokenContractDetails tip3RootDetails(const CellRef &rootAccount, const walletcore::abi::MessageClock &clock)
{
    const std::string account = accountText(rootAccount);
    RootTokenContractDetails details;
    // The "name" getter doubles as the version probe. Once it answers, the root is taken as the
    // newer version, and a later getter that stays silent is an error, not a reason to fall back.
    if (const auto name = responsible(account, tip3RootAbi(), "name", Json::object(), clock)) {
        details.version = TokenWalletVersion::tip3;
        details.name = QString::fromStdString(stringOf(*name, "name"));
        details.symbol = QString::fromStdString(
            stringOf(require(responsible(account, tip3RootAbi(), "symbol", Json::object(), clock), "symbol"), "symbol"));
        details.decimals = intOf(require(responsible(account, tip3RootAbi(), "decimals", Json::object(), clock), "decimals"),
                                 "decimals");
        const Json supply = require(responsible(account, tip3RootAbi(), "totalSupply", Json::object(), clock),
                                    "totalSupply");
        // The supply stays text and skips intOf, whose eighteen-digit limit would refuse large
        // supplies.
        details.totalSupply = QString::fromStdString(supply.is_string() ? supply.get<std::string>() : supply.dump());
        details.ownerAddress = walletcore::Address(QString::fromStdString(
            addressOf(require(responsible(account, tip3RootAbi(), "rootOwner", Json::object(), clock), "rootOwner"),
                      "rootOwner")
                .toRaw()));
        return details;
    }
    // The older version answers everything in one struct, so this single call is both the last
    // probe and the whole read. If it fails too, the account is reported as no token root.
    const Json old = require(responsible(account, oldTip3RootAbi(), "getDetails", Json::object(), clock),
                             "a root getter: not a token root");
    if (!old.is_object())
        fail("The token contract answered invalid details");
    details.version = TokenWalletVersion::oldTip3v4;
    // A missing field defaults to JSON null, which the readers refuse, so an incomplete struct
    // ends in an error and not in blank details. Names are hexadecimal bytes in this version,
    // unlike the plain strings above.
    details.name = bytesText(old.value("name", Json()), "name");
    details.symbol = bytesText(old.value("symbol", Json()), "symbol");
    details.decimals = intOf(old.value("decimals", Json()), "decimals");
    details.ownerAddress =
        walletcore::Address(QString::fromStdString(addressOf(old.value("root_owner_address", Json()), "owner").toRaw()));
    details.totalSupply = QString::fromStdString(stringOf(old.value("total_supply", Json()), "total supply"));
    return details;
}

// `version` must be the one found for this same root, as it alone picks the getter and nothing is
// probed again. Any value other than tip3 takes the older path.
StdAddress tip3WalletOf(const CellRef &rootAccount, TokenWalletVersion version, const StdAddress &owner,
                        const walletcore::abi::MessageClock &clock)
{
    const std::string account = accountText(rootAccount);
    if (version == TokenWalletVersion::tip3)
        return addressOf(require(responsible(account, tip3RootAbi(), "walletOf", Json{{"walletOwner", owner.toRaw()}},
                                             clock),
                                 "walletOf"),
                         "wallet address");
    // The older getter can identify an owner by public key or by address; a zero key leaves the
    // address as the owner.
    return addressOf(require(responsible(account, oldTip3RootAbi(), "getWalletAddress",
                                         Json{{"wallet_public_key_", "0"}, {"owner_address_", owner.toRaw()}}, clock),
                             "getWalletAddress"),
                     "wallet address");
}

Tip3WalletData tip3WalletData(const CellRef &walletAccount, const walletcore::abi::MessageClock &clock)
{
    const std::string account = accountText(walletAccount);
    Tip3WalletData data;
    // As with the root, the first getter decides the version: an answered balance makes owner and
    // root mandatory, and silence leads to the older struct.
    if (const auto balance = responsible(account, tip3WalletAbi(), "balance", Json::object(), clock)) {
        data.version = TokenWalletVersion::tip3;
        // The balance is kept as a BigInt, since token amounts may have more digits than intOf
        // allows.
        const auto parsed = balance->is_string() ? BigInt::parse(balance->get<std::string>()) : std::nullopt;
        if (!parsed || parsed->isNegative())
            fail("The token wallet answered an invalid balance");
        data.balance = *parsed;
        data.owner = addressOf(require(responsible(account, tip3WalletAbi(), "owner", Json::object(), clock), "owner"),
                               "owner");
        data.root = addressOf(require(responsible(account, tip3WalletAbi(), "root", Json::object(), clock), "root"),
                              "root");
        return data;
    }
    const Json old = require(responsible(account, oldTip3WalletAbi(), "getDetails", Json::object(), clock),
                             "a wallet getter: not a token wallet");
    if (!old.is_object())
        fail("The token wallet answered invalid details");
    data.version = TokenWalletVersion::oldTip3v4;
    data.root = addressOf(old.value("root_address", Json()), "root");
    data.owner = addressOf(old.value("owner_address", Json()), "owner");
    // The sign is checked in this branch as well, so both versions leave a non-negative balance in
    // the result.
    const auto parsed = BigInt::parse(stringOf(old.value("balance", Json()), "balance"));
    if (!parsed || parsed->isNegative())
        fail("The token wallet answered an invalid balance");
    data.balance = *parsed;
    return data;
}

// Encodes the same transfer for either wallet version, translating the arguments to that ABI's
// names. `version` must match the wallet that receives the body, since the two functions differ in
// name and arguments. Amounts travel as decimal text, so they are not cut to a machine integer.
CellRef tip3TransferBody(TokenWalletVersion version, const BigInt &amount, const StdAddress &recipient,
                         const BigInt &deployWalletValue, const StdAddress &remainingGasTo, bool notify,
                         const CellRef &payload)
{
    const std::string payloadText = payload ? Boc::toBase64(payload) : emptyCellText().get<std::string>();
    if (version == TokenWalletVersion::tip3) {
        const auto contract = AbiContract::parse(tip3WalletAbi());
        return contract.encodeInternalInput(contract.function("transfer"),
                                            Json{{"amount", amount.toString()},
                                                 {"recipient", recipient.toRaw()},
                                                 {"deployWalletValue", deployWalletValue.toString()},
                                                 {"remainingGasTo", remainingGasTo.toRaw()},
                                                 {"notify", notify},
                                                 {"payload", payloadText}});
    }
    const auto contract = AbiContract::parse(oldTip3WalletAbi());
    // The recipient is named by address, so its public key is zero. The older function also has a
    // transfer_grams argument that the newer one lacks; it is set to zero.
    return contract.encodeInternalInput(contract.function("transferToRecipient"),
                                        Json{{"recipient_public_key", "0"},
                                             {"recipient_address", recipient.toRaw()},
                                             {"tokens", amount.toString()},
                                             {"deploy_grams", deployWalletValue.toString()},
                                             {"transfer_grams", "0"},
                                             {"send_gas_to", remainingGasTo.toRaw()},
                                             {"notify_receiver", notify},
                                             {"payload", payloadText}});
}

// --- Jettons --------------------------------------------------------------------

namespace {

// Metadata comes from the contract and may be of any size or depth; these two limits bound the
// memory and the steps spent on one text.
constexpr std::size_t kMaxTextBytes = 16 * 1024;
constexpr int kMaxSnakeCells = 64;

// Bytes of a snake text: this cell's whole bytes, then its first
// reference's, and so on.
std::string snakeText(CellSlice slice)
{
    std::string out;
    // `depth` counts the references followed so far: the first cell is 0, 64 references are
    // accepted and a 65th fails.
    for (int depth = 0;; ++depth) {
        if (depth > kMaxSnakeCells)
            fail("metadata text too long");
        // Only whole bytes are text: 1015 remaining bits give 126 bytes, and the last 7 bits are
        // left out.
        const unsigned bytes = slice.remainingBits() / 8;
        const auto chunk = slice.loadBytes(bytes);
        out.append(chunk.begin(), chunk.end());
        if (out.size() > kMaxTextBytes)
            fail("metadata text too long");
        if (slice.remainingRefs() == 0)
            return out;
        // Only the first reference continues the text; others in the same cell are not visited.
        slice = CellSlice(slice.loadRef());
    }
}

// A content value: 0x00 and a snake text, or 0x01 and a dictionary of
// 32-bit indices to snake chunks.
std::string contentText(CellSlice slice)
{
    // With less than one byte there is no prefix to read, but the text may still continue in a
    // reference.
    if (slice.remainingBits() < 8)
        return snakeText(slice);
    // The prefix is only looked at, not consumed, so that a value without a known one is read
    // whole at the end, its first byte included.
    const auto prefix = slice.preloadUint(8);
    if (prefix == 0x00) {
        slice.loadUint(8);
        return snakeText(slice);
    }
    if (prefix == 0x01) {
        slice.loadUint(8);
        std::string out;
        // Chunks are joined in the order the dictionary is walked, whatever their indices, and
        // each one is a snake text in its own reference.
        walletcore::readHashmapE(slice, 32, [&out](const std::vector<std::uint8_t> &, CellSlice &chunk) {
            const CellRef cell = chunk.loadRef();
            out += snakeText(CellSlice(cell));
            // snakeText limits one chunk at a time, so the joined text needs its own check.
            if (out.size() > kMaxTextBytes)
                fail("metadata text too long");
        }, 256);
        return out;
    }
    return snakeText(slice);
}

// On-chain metadata stores the SHA-256 of an attribute's name as its key, so names can only be
// recognised by comparing hashes.
std::array<std::uint8_t, 32> keyHash(const char *key)
{
    const QByteArray hash = crypto::Hashes::sha256(QByteArray(key));
    std::array<std::uint8_t, 32> out{};
    std::copy(hash.begin(), hash.end(), out.begin());
    return out;
}

QString utf8(const std::string &bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// Accepts 0 to 255 with surrounding spaces: " 9 " gives 9, while "256" and "nine" give no value,
// which leaves the decimals unset.
std::optional<std::int64_t> decimalsOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

// Metadata is optional to its callers: a null cell, an unknown layout or a WalletCoreError while
// reading yields a record with some or all fields unset, not a failure. `meta` lives outside the
// try block so that fields read before an error survive it.
JettonMetaData readJettonContent(const CellRef &content)
{
    JettonMetaData meta;
    if (!content)
        return meta;
    try {
        CellSlice slice(content);
        if (slice.remainingBits() < 8)
            return meta;
        const auto layout = slice.loadUint(8);
        // Layout 1 is off-chain content: the rest is a snake text with the address of the
        // metadata, which is stored and not fetched. Layout 0 is an on-chain dictionary.
        if (layout == 0x01) {
            meta.uri = utf8(snakeText(slice));
            return meta;
        }
        if (layout != 0x00)
            return meta;
        struct Attribute {
            const char *key;
            std::optional<QString> JettonMetaData::*field;
        };
        // Each row ties a key to the field it fills. A further text attribute needs a row, a field
        // in the record and a larger array size.
        const std::array<Attribute, 5> attributes{{{"name", &JettonMetaData::name},
                                                   {"uri", &JettonMetaData::uri},
                                                   {"symbol", &JettonMetaData::symbol},
                                                   {"description", &JettonMetaData::description},
                                                   {"image", &JettonMetaData::image}}};
        const auto decimalsKey = keyHash("decimals");
        walletcore::readHashmapE(slice, 256, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
            // Values are expected in a reference; an entry without one is skipped before loadRef
            // could fail and end the whole walk.
            if (key.size() != 32 || value.remainingRefs() == 0)
                return;
            std::string textValue;
            try {
                textValue = contentText(CellSlice(value.loadRef()));
            } catch (const WalletCoreError &) {
                return; // one unreadable attribute leaves the others
            }
            // Decimals are handled apart from the table because they are parsed into a number,
            // while the table's fields take the text as it is.
            if (std::equal(key.begin(), key.end(), decimalsKey.begin())) {
                meta.decimals = decimalsOf(utf8(textValue));
                return;
            }
            for (const Attribute &attribute : attributes) {
                const auto hash = keyHash(attribute.key);
                if (std::equal(key.begin(), key.end(), hash.begin()))
                    meta.*attribute.field = utf8(textValue);
            }
        }, 1024);
    } catch (const WalletCoreError &) {
        // A malformed dictionary leaves what was read.
    }
    return meta;
}

// The getter's stack is read by position: supply, mintable flag, admin, content. Whatever follows
// is not looked at.
JettonMaster jettonMasterData(const CellRef &rootAccount, const walletcore::abi::MessageClock &clock)
{
    const char *method = "get_jetton_data";
    const auto result = runGetMethod(rootAccount, method, {}, clock);
    JettonMaster master;
    master.totalSupply = intItem(result, 0, method);
    // The virtual machine writes true as -1, so any non-zero value counts as mintable.
    master.data.mintable = !intItem(result, 1, method).isZero();
    const auto admin = addressItem(result, 2, method);
    const auto adminRaw = admin.toRaw();
    // A master without an admin names addr_none; it is shown as the zero
    // address of its workchain.
    master.data.adminAddress = walletcore::Address(
        QString::fromStdString(adminRaw.value_or(StdAddress{}.toRaw())));
    master.data.content = readJettonContent(cellItem(result, 3, method));
    return master;
}

// The root computes the address from the owner, so only the root's account is needed and the
// wallet itself is never read here.
StdAddress jettonWalletAddress(const CellRef &rootAccount, const StdAddress &owner,
                               const walletcore::abi::MessageClock &clock)
{
    CellBuilder ownerSlice;
    storeAddress(ownerSlice, owner);
    const char *method = "get_wallet_address";
    const auto result = runGetMethod(rootAccount, method, {tvm::Value(tvm::Slice(ownerSlice.build()))}, clock);
    return stdAddressItem(result, 0, method);
}

JettonWalletData jettonWalletData(const CellRef &walletAccount, const walletcore::abi::MessageClock &clock)
{
    const char *method = "get_wallet_data";
    const auto result = runGetMethod(walletAccount, method, {}, clock);
    JettonWalletData data;
    data.balance = intItem(result, 0, method);
    // intItem lets negative numbers through, so the balance is checked here before it is stored.
    if (data.balance.isNegative())
        fail("get_wallet_data answered a negative balance");
    data.owner = stdAddressItem(result, 1, method);
    data.master = stdAddressItem(result, 2, method);
    return data;
}

// The order of the stores is the wire format of a jetton transfer and must not change. Two coin
// values of the largest size, 124 bits each, bring the body to 880 bits, which still fits one cell
// of 1023.
CellRef jettonTransferBody(const BigInt &amount, const StdAddress &destination, const StdAddress &responseDestination,
                           const CellRef &customPayload, const BigInt &forwardAmount, const CellRef &forwardPayload)
{
    CellBuilder b;
    // The 64-bit query id is fixed at zero, so answers to different transfers cannot be told apart
    // by it.
    b.storeUint(0x0f8a7ea5, 32).storeUint(0, 64).storeCoins(amount);
    storeAddress(b, destination);
    storeAddress(b, responseDestination);
    b.storeMaybeRef(customPayload);
    b.storeCoins(forwardAmount);
    // The bit says where the forward payload is: 1 for a reference, 0 for inline. With no payload
    // a 0 is written and nothing follows, which reads as an empty inline payload.
    if (forwardPayload)
        b.storeBit(true).storeRef(forwardPayload);
    else
        b.storeBit(false);
    return b.build();
}

// --- Found transactions -------------------------------------------------------------

namespace {

constexpr std::uint32_t kBouncedPrefix = 0xFFFFFFFF;
// The same operation code that jettonTransferBody writes, so a wallet's own outgoing transfers are
// recognised.
constexpr std::uint32_t kJettonTransfer = 0x0f8a7ea5;
constexpr std::uint32_t kJettonInternalTransfer = 0x178d4519;
// Function ids of the two wallet calls whose bounces decodeBounce recognises; it compares them
// with the id after the bounce prefix.
constexpr std::uint32_t kTip3AcceptTransfer = 0x67A0B95F;
constexpr std::uint32_t kTip3AcceptBurn = 0x192B51B1;

// Builds the shape shared by the decoders' results: a "type" that names the event and a "data"
// that depends on it, either an object or a bare amount.
Json member(const char *type, Json data) { return Json{{"type", type}, {"data", std::move(data)}}; }

// Parsed on first use and then shared, so decoding a long list of transactions does not parse the
// ABI again each time.
const AbiContract &walletContract()
{
    static const AbiContract contract = AbiContract::parse(tip3WalletAbi());
    return contract;
}

const AbiContract &oldWalletContract()
{
    static const AbiContract contract = AbiContract::parse(oldTip3WalletAbi());
    return contract;
}

// Accepts the payload only when the shared parser gives it the type `known`, and then passes its
// data on under the name `type`. JSON null means "not this one" and lets the caller try the next
// meaning.
Json fromKnownPayload(const std::string &body, const char *known, const char *type)
{
    const auto payload = AbiUtilities::parseKnownPayload(body);
    if (!payload)
        return nullptr;
    const Json parsed = Json::parse(*payload);
    if (parsed.value("type", std::string()) != known)
        return nullptr;
    return member(type, parsed.at("data"));
}

Json decodeJetton(const std::string &text, const CellRef &body)
{
    // The operation code is the first 32 bits, so a shorter body, such as an empty one, has no
    // jetton meaning.
    CellSlice slice(body);
    if (slice.remainingBits() < 32)
        return nullptr;
    const auto op = slice.loadUint(32);
    if (op == kJettonTransfer)
        return fromKnownPayload(text, "jetton_outgoing_transfer", "transfer");
    if (op != kJettonInternalTransfer)
        return nullptr;
    slice.skipBits(64); // query id
    // The fields are read in wire order, and each load moves the slice on. An amount of 1000 ends
    // up as "tokens": "1000".
    const BigInt amount = slice.loadCoins();
    const auto from = walletcore::tlb::loadMsgAddress(slice).toRaw();
    if (!from)
        return nullptr;
    return member("internal_transfer", Json{{"tokens", amount.toString()}, {"from", *from}});
}

Json decodeTip3(const std::string &text, const CellRef &body)
{
    // Incoming calls are tried first, newer ABI before older, and outgoing payloads last. A mint
    // has no sending wallet, so it becomes "accept" with a bare amount, while a transfer also
    // names its sender.
    if (const auto call = walletContract().decodeInput(body, true, {"acceptTransfer", "acceptMint"}, true)) {
        const Json &v = call->values;
        if (call->function->name == "acceptTransfer")
            return member("incoming_transfer", Json{{"tokens", v.at("amount")}, {"senderAddress", v.at("sender")}});
        return member("accept", v.at("amount"));
    }
    // The older ABI has other function and argument names, but the results have the same types and
    // keys, so readers of the record need not know the version.
    if (const auto call = oldWalletContract().decodeInput(body, true, {"internalTransfer", "accept"}, true)) {
        const Json &v = call->values;
        if (call->function->name == "internalTransfer")
            return member("incoming_transfer",
                          Json{{"tokens", v.at("tokens")}, {"senderAddress", v.at("sender_address")}});
        return member("accept", v.at("tokens"));
    }
    if (Json outgoing = fromKnownPayload(text, "token_outgoing_transfer", "outgoing_transfer"); !outgoing.is_null())
        return outgoing;
    return fromKnownPayload(text, "token_swap_back", "swap_back");
}

// A bounce carries the first bits of the message it returns: the call's id
// and its first argument, the amount.
Json decodeBounce(bool jetton, const CellRef &body)
{
    CellSlice slice(body);
    // The size check must come before loadUint, which also consumes the prefix. Prefix, id and
    // amount take 32 + 32 + 128 = 192 bits. Jetton bounces are not decoded and answer null.
    if (jetton || slice.remainingBits() < 32 + 32 + 128 || slice.loadUint(32) != kBouncedPrefix)
        return nullptr;
    const auto id = slice.loadUint(32);
    // A TIP-3 amount has 128 bits, too wide for a machine integer. It is reported as plain decimal
    // text, without a sender.
    const BigInt amount = slice.loadBigUint(128);
    if (id == kTip3AcceptTransfer)
        return member("transfer_bounced", amount.toString());
    if (id == kTip3AcceptBurn)
        return member("swap_back_bounced", amount.toString());
    return nullptr;
}

} // namespace

// Takes one transaction as JSON and works from its incoming message alone. `jetton` chooses the
// standard and must match the contract, because the body is not tested against the other one.
Json decodeTokenTransaction(bool jetton, const Json &transaction)
{
    try {
        const auto in = transaction.find("inMessage");
        if (in == transaction.end() || !in->is_object())
            return nullptr;
        const auto bodyText = in->find("body");
        if (bodyText == in->end() || !bodyText->is_string())
            return nullptr;
        // Both forms are kept because the known-payload parser takes the base64 text, while the
        // other readers need the cell.
        const std::string text = bodyText->get<std::string>();
        const CellRef body = Boc::fromBase64(text);
        // Bounces are split off first: their body starts with the bounce prefix where the other
        // decoders expect a function id or operation code. A message without the flag counts as
        // not bounced.
        if (in->value("bounced", false))
            return decodeBounce(jetton, body);
        return jetton ? decodeJetton(text, body) : decodeTip3(text, body);
    } catch (const std::exception &) {
        // A body the standards do not describe has no meaning here.
        return nullptr;
    }
}

} // namespace quelt::kestrom::tokens
