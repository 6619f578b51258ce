/*
 * Turns keys, account states and transfer requests into wallet identities, wallet facts and
 * messages ready to sign. One path leads from a key and type to an address, another from a
 * deployed account's code hash back to its type and key. The identity then steers the rest: a
 * multisig is asked through its getters, run on the account state passed in, while a TON-style
 * wallet has its seqno and wallet id read straight from its data cell. Keys are held as lower-case
 * hexadecimal text throughout, because they are compared as text. Nothing is kept between calls.
 */
#include "CoreWallets.h"

#include "TonWallet.h"

#include <Boc.h>
#include <CellSlice.h>
#include <ContractRecords.h>
#include <TlbRecords.h>
#include <WalletCoreError.h>
#include <abi/AbiContract.h>
#include <abi/AbiUtilities.h>
#include <abi/EverWallet.h>
#include <abi/MultisigWallet.h>
#include <abi/TonWallet.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace quelt::kestrom::wallets {

using walletcore::BigInt;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::NotSupported;
using walletcore::StdAddress;
using walletcore::WalletCoreError;
using walletcore::WalletType;
namespace WalletTypeMember = walletcore::WalletTypeMember;
namespace abi = walletcore::abi;

namespace {

// Pay forwarding fees apart from the value and ignore action errors: what
// every wallet kind sends its transfers with.
constexpr std::uint8_t kTransferMode = 3;

std::string hexOf(const std::vector<std::uint8_t> &bytes)
{
    // Lower-case digits matter here: keys read from account data are later compared as text with
    // lower-cased signer keys.
    static const char *digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// A 256-bit number as a getter answers it ("0x" and hexadecimal, or
// decimal) as 64 lower-case hexadecimal digits.
std::string keyText(const Json &value)
{
    if (!value.is_string())
        throw WalletCoreError("a getter answered a key that is no text");
    std::string text = value.get<std::string>();
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    const bool hexadecimal = text.rfind("0x", 0) == 0;
    if (hexadecimal)
        text.erase(0, 2);
    const auto digit = [hexadecimal](unsigned char c) { return hexadecimal ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; };
    // The cap of 80 characters bounds the work before any conversion, yet leaves room for every
    // 256-bit number, which takes at most 78 decimal digits. The exact width is checked further
    // down, once leading zeros are gone.
    if (text.empty() || text.size() > 80 || !std::all_of(text.begin(), text.end(), digit))
        throw WalletCoreError("a getter answered a key that is no number");
    if (!hexadecimal)
        text = hexOf(BigInt::fromDecimal(text).toBigEndian());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // For a key of zeros alone the search finds nothing and returns the largest size value; taking
    // the minimum with the text's size then erases the whole text, and the padding below restores
    // 64 zeros.
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
    if (text.size() > 64)
        throw WalletCoreError("a getter answered a key wider than 256 bits");
    // For example "0x0Ab" loses its prefix, becomes "0ab", then "ab", and comes back as 62 zeros
    // followed by "ab". Decimal "171" ends as the same text.
    return std::string(64 - text.size(), '0') + text;
}

// Takes a getter's number either as a JSON integer or as text, and throws for anything else;
// `what` only names the field in the error.
std::int64_t smallNumber(const Json &value, const char *what)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string()) {
        const auto n = BigInt::parse(value.get<std::string>());
        // The upper bound applies to numbers given as text: 9007199254740992, which is 2^53, still
        // passes and one more is refused. It also keeps large values from overflowing the
        // conversion below.
        if (n && *n <= BigInt(std::int64_t(1) << 53))
            return std::stoll(n->toString());
    }
    throw WalletCoreError(std::string("a getter answered a malformed ") + what);
}

std::optional<abi::TonWallet::Kind> tonKind(const WalletType &type) { return abi::TonWallet::fromTag(type.type().toStdString()); }

bool isMultisig(const WalletType &type) { return type.index() == WalletTypeMember::multisig; }

// Call this only after isMultisig has answered true, as both callers do; the type must hold its
// multisig member.
walletcore::MultisigType multisigType(const WalletType &type) { return type.get<WalletTypeMember::multisig>(); }

abi::PublicKeyBytes keyBytes(const std::string &hex) { return abi::parsePublicKey(hex); }

// The output of a getter of a carried multisig; fails unless it ran.
Json multisigGetter(const std::string &account, walletcore::MultisigType type, const char *getter,
                    const abi::MessageClock &clock)
{
    const Json answer = Json::parse(abi::MultisigWallet::runGetter(type, account, getter, clock));
    // A missing code reads as -1 and so counts as a failure. The output is checked as well,
    // because callers look up fields in it without testing that it is an object.
    if (answer.value("code", -1) != 0 || !answer.contains("output") || !answer["output"].is_object())
        throw WalletCoreError(std::string(getter) + " failed with code " + answer.value("code", Json()).dump());
    return answer["output"];
}

// Custodian keys by index.
std::map<std::int64_t, std::string> multisigCustodians(const std::string &account, walletcore::MultisigType type,
                                                       const abi::MessageClock &clock)
{
    const Json output = multisigGetter(account, type, "getCustodians", clock);
    const auto list = output.find("custodians");
    if (list == output.end() || !list->is_array())
        throw WalletCoreError("getCustodians answered no list");
    // An ordered map, so walletFacts lists the custodians by ascending index whatever order the
    // getter used.
    std::map<std::int64_t, std::string> byIndex;
    for (const Json &custodian : *list) {
        if (!custodian.is_object())
            throw WalletCoreError("getCustodians answered a malformed custodian");
        // A missing index or key becomes null and is refused by the reader it is passed to. Should
        // an index repeat, the later key replaces the earlier one.
        byIndex[smallNumber(custodian.value("index", Json()), "custodian index")] = keyText(custodian.value("pubkey", Json()));
    }
    return byIndex;
}

// When `deployed` is true, `parsed` and its state init, code and data are all present and can be
// dereferenced without further checks. When it is false, `parsed` may still hold an account that
// is not active.
struct DeployedAccount {
    bool deployed = false;
    std::optional<walletcore::tlb::Account> parsed;
};

DeployedAccount accountOf(const std::string &account)
{
    DeployedAccount out;
    // Empty text stands for an account that does not exist, which is answered as not deployed
    // rather than as an error.
    if (account.empty())
        return out;
    out.parsed = walletcore::tlb::loadAccount(walletcore::Boc::fromBase64(account, walletcore::BocLimits::accountState()));
    out.deployed = out.parsed && out.parsed->state == walletcore::tlb::Account::State::Active && out.parsed->stateInit
                   && out.parsed->stateInit->code && out.parsed->stateInit->data;
    return out;
}

// Reads the 256-bit key that follows `skipBits` bits of other fields in a wallet's data cell. The
// caller has to know the layout, since a wrong offset yields other bits as a key without an error.
std::string keyInData(const CellRef &data, unsigned skipBits)
{
    walletcore::CellSlice slice(data);
    slice.skipBits(skipBits);
    return hexOf(slice.loadBytes(32));
}

// Seqno and wallet id of a deployed TON-style wallet.
std::pair<std::uint32_t, std::uint32_t> seqnoAndWalletId(abi::TonWallet::Kind kind, const CellRef &data)
{
    walletcore::CellSlice slice(data);
    // This kind has one extra bit in front: seqno then fills bits 1 to 32 and the wallet id bits
    // 33 to 64. In the other kinds they fill bits 0 to 31 and 32 to 63.
    if (kind == abi::TonWallet::Kind::V5R1)
        slice.skipBits(1);
    // Each load moves the slice forward, so seqno has to be read before the wallet id.
    const auto seqno = std::uint32_t(slice.loadUint(32));
    const auto walletId = std::uint32_t(slice.loadUint(32));
    return {seqno, walletId};
}

// One checked message of a transfer request. A null `body` or `stateInit` means the request gave
// none.
struct Transfer {
    StdAddress destination;
    BigInt amount;
    bool bounce = false;
    CellRef body;
    CellRef stateInit;
};

CellRef optionalCell(const Json &params, const char *key)
{
    const auto it = params.find(key);
    // A missing key and an explicit null both mean "not given" and yield a null cell; any other
    // value that is not text throws.
    if (it == params.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw WalletCoreError(std::string("transfer \"") + key + "\" is no text");
    return walletcore::Boc::fromBase64(it->get<std::string>(), walletcore::BocLimits::transaction());
}

// Checks the whole request before anything is built from it, so one bad message fails the transfer
// instead of being skipped. The messages keep the order of the request.
std::vector<Transfer> readTransfers(const Json &params)
{
    if (!params.is_array() || params.empty())
        throw WalletCoreError("A transfer needs at least one message");
    std::vector<Transfer> out;
    for (const Json &item : params) {
        if (!item.is_object())
            throw WalletCoreError("A transfer message is no object");
        Transfer t;
        // Reading with a null default lets a missing field fall into the same error as one of the
        // wrong type.
        const Json destination = item.value("destination", Json());
        const auto parsed = destination.is_string() ? StdAddress::parse(destination.get<std::string>()) : std::nullopt;
        if (!parsed)
            throw WalletCoreError("Invalid address");
        t.destination = *parsed;
        const Json amount = item.value("amount", Json());
        // Amounts have to be text; a JSON number gives no value here and is refused. Zero passes,
        // and the limit below is 2^120, itself excluded.
        const auto value = amount.is_string() ? BigInt::parse(amount.get<std::string>()) : std::nullopt;
        // Coins are at most 120 bits wide.
        if (!value || value->isNegative() || *value >= BigInt::fromDecimal("1329227995784915872903807060280344576"))
            throw WalletCoreError("Invalid transfer amount");
        t.amount = *value;
        // The flag has no default: a request that leaves it out is refused, so the sender decides
        // what happens to the value if delivery fails.
        const Json bounce = item.value("bounce", Json());
        if (!bounce.is_boolean())
            throw WalletCoreError("Invalid transfer bounce flag");
        t.bounce = bounce.get<bool>();
        t.body = optionalCell(item, "body");
        t.stateInit = optionalCell(item, "stateInit");
        out.push_back(std::move(t));
    }
    return out;
}

// Used for EverWallet and TON-style transfers, which carry finished message cells. A multisig gets
// the same fields as ABI inputs instead.
CellRef internalMessage(const Transfer &t)
{
    abi::InternalMessageParams p;
    p.amount = t.amount;
    p.bounce = t.bounce;
    p.destination = t.destination.toRaw();
    p.body = t.body;
    p.stateInit = t.stateInit;
    return abi::buildInternalMessage(p);
}

TonWalletDetails singleKeyDetails()
{
    TonWalletDetails details;
    // Matches prepareTransfer, which attaches the state init of an undeployed single-key wallet,
    // so its first transfer also deploys it.
    details.requiresSeparateDeploy = false;
    details.minAmount = BigInt(0);
    details.supportsPayload = true;
    details.supportsMultipleOwners = false;
    details.expirationTime = 0;
    return details;
}

} // namespace

WalletIdentity walletOfKey(const std::string &publicKey, const WalletType &type, std::int32_t workchain)
{
    const std::string text = abi::AbiUtilities::computeTonWalletAddress(publicKey, type.toJson().dump(), workchain);
    const auto address = StdAddress::parse(text);
    if (!address)
        throw WalletCoreError("Invalid wallet address");
    std::string key = publicKey;
    // The key is stored in lower case because prepareTransfer compares it as text with a signer
    // key that it lowers in the same way.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return {type, key, *address};
}

// Recognises a wallet by comparing the hash of its code with each known wallet code, then reads
// the key from where that type keeps it. The address is copied into the identity as given, so it
// has to be the address of this account.
WalletIdentity walletOfAccount(const CellRef &account, const StdAddress &address)
{
    const auto parsed = walletcore::tlb::loadAccount(account);
    if (!parsed || parsed->state != walletcore::tlb::Account::State::Active || !parsed->stateInit
        || !parsed->stateInit->code || !parsed->stateInit->data)
        throw WalletCoreError("the wallet is not deployed");
    const std::string codeHash = parsed->stateInit->code->hashHex();
    const CellRef &data = parsed->stateInit->data;

    for (const auto type : walletcore::kMultisigTypes) {
        if (!abi::MultisigWallet::isCarried(type)) {
            // For a type whose code is not carried, only a published hash can be compared. A match
            // is reported as a known but unsupported type, which tells the user more than the
            // unknown-code error at the end.
            const std::string published = abi::MultisigWallet::publishedCodeHash(type);
            if (!published.empty() && published == codeHash)
                throw NotSupported(std::string("The wallet type multisig ") + walletcore::multisigTypeName(type));
            continue;
        }
        if (abi::MultisigWallet::code(type)->hashHex() == codeHash)
            return {walletcore::multisigWalletType(type),
                    abi::AbiUtilities::extractPublicKey(walletcore::Boc::toBase64(account)), address};
    }
    // An EverWallet keeps the key at the very start of its data, hence no bits to skip.
    if (abi::EverWallet::code()->hashHex() == codeHash)
        return {walletcore::walletTypeOf(WalletTypeMember::everWallet), keyInData(data, 0), address};
    for (const auto kind : {abi::TonWallet::Kind::V3R1, abi::TonWallet::Kind::V3R2, abi::TonWallet::Kind::V4R1,
                            abi::TonWallet::Kind::V4R2, abi::TonWallet::Kind::V5R1}) {
        // The test for carried code comes first, so that code() is asked only for kinds that have
        // it.
        if (!abi::TonWallet::hasCode(kind) || abi::TonWallet::code(kind)->hashHex() != codeHash)
            continue;
        const auto type = WalletType::fromJson(Json{{"type", abi::TonWallet::tag(kind)}});
        // Seqno and wallet id take 32 bits each, which puts the key at bit 64; V5R1 has one more
        // bit in front of them, which makes it 65.
        return {type, keyInData(data, kind == abi::TonWallet::Kind::V5R1 ? 65 : 64), address};
    }
    throw WalletCoreError("the account's code is no wallet this program knows");
}

// Answers in steps: a single-key wallet needs no account state at all, an undeployed multisig gets
// only its fixed details, and a deployed one is asked for its parameters, custodians and waiting
// transactions. A failing getter throws, so partly filled facts are not returned.
WalletFacts walletFacts(const WalletIdentity &wallet, const std::string &account, const abi::MessageClock &clock)
{
    WalletFacts facts;
    if (!isMultisig(wallet.type)) {
        facts.details = singleKeyDetails().toJson();
        facts.custodians = Json::array({wallet.publicKey});
        return facts;
    }
    const auto type = multisigType(wallet.type);
    TonWalletDetails details;
    details.requiresSeparateDeploy = true;
    details.supportsPayload = true;
    details.supportsMultipleOwners = true;
    const DeployedAccount state = accountOf(account);
    // Getters need deployed code and data, so the custodians are unknown at this point. They are
    // answered as null, which differs from an empty list.
    if (!state.deployed) {
        facts.details = details.toJson();
        facts.custodians = Json();
        return facts;
    }
    const Json parameters = multisigGetter(account, type, "getParameters", clock);
    const auto minValue = BigInt::parse(parameters.value("minValue", Json("")).is_string()
                                            ? parameters["minValue"].get<std::string>()
                                            : std::string());
    if (!minValue)
        throw WalletCoreError("getParameters answered a malformed minimum value");
    details.minAmount = *minValue;
    details.expirationTime = smallNumber(parameters.value("expirationTime", Json()), "expiration time");
    details.requiredConfirmations = smallNumber(parameters.value("requiredTxnConfirms", Json()), "confirmation count");
    facts.details = details.toJson();

    // Read before the transactions, because each confirmation mask below can only be turned into
    // keys through these indexes.
    const auto custodians = multisigCustodians(account, type, clock);
    facts.custodians = Json::array();
    for (const auto &[index, key] : custodians)
        facts.custodians.push_back(key);

    const Json pending = multisigGetter(account, type, "getTransactions", clock);
    const auto list = pending.find("transactions");
    if (list == pending.end() || !list->is_array())
        throw WalletCoreError("getTransactions answered no list");
    for (const Json &t : *list) {
        if (!t.is_object())
            throw WalletCoreError("getTransactions answered a malformed transaction");
        const auto mask = std::uint64_t(smallNumber(t.value("confirmationsMask", Json()), "confirmation mask"));
        Json confirmations = Json::array();
        // Bit i of the mask stands for the custodian with index i: a mask of 5, binary 101, yields
        // the keys of custodians 0 and 2. The range test keeps the shift defined for a negative or
        // very large index.
        for (const auto &[index, key] : custodians)
            if (index >= 0 && index < 32 && (mask >> index) & 1u)
                confirmations.push_back(key);
        MultisigPendingTransaction record;
        const Json id = t.value("id", Json());
        // Ids go through BigInt and stay decimal text, since smallNumber would refuse one given as
        // text above 2^53.
        const auto idNumber = id.is_string() ? BigInt::parse(id.get<std::string>()) : std::nullopt;
        if (!idNumber || idNumber->isNegative())
            throw WalletCoreError("a getter answered a malformed transaction id");
        record.id = QString::fromStdString(idNumber->toString());
        for (const auto &key : confirmations)
            record.confirmations.emplace_back(QString::fromStdString(key.get<std::string>()));
        record.signsRequired = smallNumber(t.value("signsRequired", Json()), "signature count");
        record.signsReceived = smallNumber(t.value("signsReceived", Json()), "signature count");
        // Passing the creator through keyText gives it the same 64-digit form as the custodian
        // keys, so the two can be compared.
        record.creator = PublicKey(QString::fromStdString(keyText(t.value("creator", Json()))));
        record.index = smallNumber(t.value("index", Json()), "custodian index");
        const Json dest = t.value("dest", Json());
        if (!dest.is_string())
            throw WalletCoreError("getTransactions answered a malformed destination");
        record.dest = Address(QString::fromStdString(dest.get<std::string>()));
        const Json value = t.value("value", Json());
        const auto amount = value.is_string() ? BigInt::parse(value.get<std::string>()) : std::nullopt;
        if (!amount)
            throw WalletCoreError("getTransactions answered a malformed value");
        record.value = *amount;
        record.sendFlags = smallNumber(t.value("sendFlags", Json()), "send flags");
        // A missing or non-text payload is no error here, unlike the destination and value above;
        // the record then carries empty text.
        const Json payload = t.value("payload", Json(""));
        record.payload = QString::fromStdString(payload.is_string() ? payload.get<std::string>() : std::string());
        record.bounce = t.value("bounce", false);
        facts.unconfirmed.push_back(record.toJson());
    }
    return facts;
}

// Checks the state, the request and the signer before it builds a message for the wallet's type.
// The result is unsigned; its expiry is counted from `clock` and `timeoutMs`.
std::unique_ptr<CoreUnsignedMessage> prepareTransfer(const WalletIdentity &wallet, const Json &rawState,
                                                     const std::string &publicKey, const Json &params,
                                                     std::int64_t timeoutMs, const abi::MessageClock &clock)
{
    const auto state = walletcore::RawContractState::fromJson(rawState);
    std::string account;
    // For any other state the account text stays empty, and accountOf then answers "not deployed".
    if (state.index() == walletcore::RawContractStateMember::exists)
        account = state.get<walletcore::RawContractStateMember::exists>().account.toStdString();
    const DeployedAccount current = accountOf(account);
    const std::vector<Transfer> transfers = readTransfers(params);
    std::string signer = publicKey;
    // Lowered once here, because both the custodian check and the owner check below compare text.
    std::transform(signer.begin(), signer.end(), signer.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto key = keyBytes(signer);
    const std::int32_t workchain = wallet.address.workchain;

    if (isMultisig(wallet.type)) {
        const auto type = multisigType(wallet.type);
        // No state init is attached to a multisig call, so the contract must already be there; its
        // custodian list is needed below as well.
        if (!current.deployed)
            throw WalletCoreError("The multisig wallet is not deployed");
        if (transfers.size() != 1)
            throw WalletCoreError("A multisig transfer carries exactly one message");
        const Transfer &t = transfers.front();
        // Neither contract call used below is given a state init, so it is refused rather than
        // dropped without notice.
        if (t.stateInit)
            throw WalletCoreError("A multisig transfer carries no state init");
        const auto custodians = multisigCustodians(account, type, clock);
        // The signer is checked against the contract's current custodians and not against the key
        // in the identity, so any custodian can sign a transfer.
        const bool custodian = std::any_of(custodians.begin(), custodians.end(),
                                           [&signer](const auto &entry) { return entry.second == signer; });
        if (!custodian)
            throw WalletCoreError("The key is no custodian of this wallet");
        // The choice follows the number of custodians, not the confirmations required: with one,
        // sendTransaction is called with flags 3; with two or more, submitTransaction with
        // allBalance set to false.
        const bool submit = custodians.size() > 1;
        // The payload is passed on every call, so a transfer without a body sends an empty cell in
        // its place.
        Json input{{"dest", t.destination.toRaw()},
                   {"value", t.amount.toString()},
                   {"bounce", t.bounce},
                   {"payload", walletcore::Boc::toBase64(t.body ? t.body : walletcore::Cell::empty())}};
        if (submit)
            input["allBalance"] = false;
        else
            input["flags"] = kTransferMode;
        return std::make_unique<AbiCallMessage>(std::make_unique<abi::UnsignedMessage>(
            abi::AbiContract::parse(abi::MultisigWallet::abi(type)), submit ? "submitTransaction" : "sendTransaction",
            std::move(input), wallet.address.toRaw(), key, CellRef(), timeoutMs, clock));
    }

    if (signer != wallet.publicKey)
        throw WalletCoreError("The key does not own this wallet");

    if (wallet.type.index() == WalletTypeMember::everWallet) {
        if (transfers.size() > abi::EverWallet::kMaxMessages)
            throw WalletCoreError("An EverWallet transfer carries at most 4 messages");
        Json input = Json::object();
        // Inputs are numbered by position: two transfers give flags0, message0, flags1 and
        // message1. The ABI below is chosen by the same count, so names and count have to change
        // together.
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            input["flags" + std::to_string(i)] = kTransferMode;
            input["message" + std::to_string(i)] = walletcore::Boc::toBase64(internalMessage(transfers[i]));
        }
        // The state init goes along only until the wallet exists, so the first transfer deploys
        // it.
        const CellRef init = current.deployed ? CellRef() : abi::EverWallet::stateInit(key);
        return std::make_unique<AbiCallMessage>(std::make_unique<abi::UnsignedMessage>(
            abi::AbiContract::parse(abi::EverWallet::abi(transfers.size())), "sendTransactionRaw", std::move(input),
            wallet.address.toRaw(), key, init, timeoutMs, clock));
    }

    const auto kind = tonKind(wallet.type);
    if (!kind || !abi::TonWallet::hasCode(*kind))
        throw NotSupported("The wallet type " + wallet.type.type().toStdString());
    TonTransferMessage::Params p;
    p.kind = *kind;
    p.wallet = wallet.address;
    p.timeoutMs = timeoutMs;
    if (current.deployed) {
        // The wallet id comes from the contract's own data, so a deployed wallet with an id other
        // than the default can still send.
        const auto [seqno, walletId] = seqnoAndWalletId(*kind, current.parsed->stateInit->data);
        p.seqno = seqno;
        p.walletId = walletId;
    } else {
        // Nothing can be read from an undeployed wallet: seqno stays at its default of 0 and the
        // default id is assumed.
        p.walletId = abi::TonWallet::defaultWalletId(*kind, workchain);
        p.stateInit = abi::TonWallet::stateInit(*kind, key, workchain);
        // An account's address is the hash of its initial state. A mismatch means that this key
        // and default id belong to another address, and the state init could not deploy this
        // wallet.
        if (p.stateInit->hash() != wallet.address.id)
            throw WalletCoreError("The wallet's address is not that of its key");
    }
    for (const Transfer &t : transfers)
        p.messages.emplace_back(kTransferMode, internalMessage(t));
    // The message keeps a pointer to the clock for later refreshes, so the clock must outlive it
    // and every copy refreshed from it.
    return std::make_unique<TonTransferMessage>(std::move(p), clock);
}

} // namespace quelt::kestrom::wallets
