/*
 * Offers the ABI operations to callers that hold plain text: JSON for ABIs and values, base64 for
 * cells, hex for keys. A typical method parses its texts, leaves the encoding or decoding to
 * AbiContract or AbiCodec, and turns the result back into text. Other methods derive addresses
 * from state images and keys, or run an account's code locally through the TVM and the transaction
 * executor. The methods work from their arguments, with the clock passed in by the caller.
 * Malformed input mostly ends in WalletCoreError, while several decoders return no value when a
 * body does not match.
 */
#include "AbiUtilities.h"

#include "Boc.h"
#include "CodeSalt.h"
#include "DictionaryBuilder.h"
#include "Hashmap.h"
#include "KnownPayloadParser.h"
#include "StateImage.h"
#include "StdAddress.h"
#include "TlbRecords.h"
#include "MultisigWallet.h"
#include "TonWallet.h"
#include "EverWallet.h"
#include "GetMethod.h"
#include "MessageRun.h"
#include "WalletCoreError.h"
#include "ChainDecoding.h"

#include <Executor.h>

namespace quelt::walletcore::abi {

namespace {

// Being noreturn, it may stand as the last statement of a function with a result, as in
// methodNames.
[[noreturn]] void fail(const std::string &message)
{
    throw WalletCoreError(message);
}

// Turns the JSON library's exception into WalletCoreError, so callers have one error type to
// catch. `what` names the text that was bad, as some methods parse several.
Json parseJson(const std::string &text, const char *what)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception &) {
        fail(std::string("Invalid JSON for ") + what);
    }
}

// An empty text stands for an empty cell here. State inits, accounts and code images are read with
// Boc::fromBase64 directly and do not get this treatment.
CellRef cellOf(const std::string &boc)
{
    return boc.empty() ? Cell::empty() : Boc::fromBase64(boc);
}

// Accepts a bare name, a JSON string or a JSON array of strings. The text transfer is not valid
// JSON and is taken as the name itself, while ["a","b"] gives two names. Text that is valid JSON
// of another type, such as 123, is refused.
std::vector<std::string> methodNames(const std::string &method)
{
    Json json;
    try {
        json = Json::parse(method);
    } catch (const Json::exception &) {
        return {method};
    }
    if (json.is_string())
        return {json.get<std::string>()};
    std::vector<std::string> names;
    if (json.is_array()) {
        for (const auto &n : json) {
            if (!n.is_string())
                fail("Method names must be text");
            names.push_back(n.get<std::string>());
        }
        return names;
    }
    fail("Invalid method: " + method);
}

std::array<std::uint8_t, 32> publicKeyBytes(const std::string &hex)
{
    const auto bytes = fromHexString(hex);
    // The length must be checked before the copy, because the target array has room for exactly 32
    // bytes, or 64 hex digits.
    if (bytes.size() != 32)
        fail("Invalid public key: " + hex);
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Writes the key big-endian, filling from the last byte: 258 gives six zero bytes, then 1, then 2.
// The eight bytes match the 64-bit key width of the data dictionary.
std::vector<std::uint8_t> dataKey(std::uint64_t key)
{
    std::vector<std::uint8_t> bytes(8);
    for (int i = 7; i >= 0; --i, key >>= 8)
        bytes[std::size_t(i)] = std::uint8_t(key);
    return bytes;
}

// The initial data of contracts with a "data" section: a dictionary with
// 64-bit keys, the public key under key 0.
bool isDataDictionary(const CellRef &data)
{
    // Tests the shape alone: a single bit that is 0 with no reference for an empty dictionary, or
    // 1 with one reference to its root. The length test comes first, so bit 0 is read only when it
    // is there.
    return (data->bitLength() == 1 && data->refCount() == data->bit(0)) ;
}

// Sets *exists only for an active account with a state init; an uninitialised or frozen one gives
// false and an empty StateInit. The pointer is written on every normal return, so it must not be
// null.
tlb::StateInit accountState(const std::string &account, bool *exists)
{
    const auto parsed = tlb::loadAccount(Boc::fromBase64(account, BocLimits::accountState()));
    *exists = parsed && parsed->state == tlb::Account::State::Active && parsed->stateInit;
    return *exists ? *parsed->stateInit : tlb::StateInit{};
}

} // namespace

// Here `method` is one plain function name; it does not go through methodNames, so a JSON list is
// not understood.
std::string AbiUtilities::encodeInternalInput(const std::string &abi, const std::string &params, const std::string &method)
{
    const auto contract = AbiContract::parse(abi);
    return Boc::toBase64(contract.encodeInternalInput(contract.function(method), parseJson(params, "parameters")));
}

std::string AbiUtilities::encodeInternalMessage(const std::string &amount, bool bounce, const std::string &destination,
                                                const std::optional<std::string> &body, std::optional<bool> bounced,
                                                const std::optional<std::string> &source,
                                                const std::optional<std::string> &stateInit)
{
    InternalMessageParams p;
    p.amount = BigInt::fromDecimal(amount);
    p.bounce = bounce;
    // An absent flag means that the message is not a bounced one.
    p.bounced = bounced.value_or(false);
    p.destination = destination;
    p.source = source;
    // A missing body leaves the field at its default, whereas an empty text sets it to an empty
    // cell.
    if (body)
        p.body = cellOf(*body);
    if (stateInit)
        p.stateInit = Boc::fromBase64(*stateInit);
    return Boc::toBase64(buildInternalMessage(p));
}

// Returns the message still unsigned, bound to the public key, for the caller to sign later. A
// missing state init is passed on as a null CellRef.
std::unique_ptr<UnsignedMessage> AbiUtilities::createExternalMessage(const std::string &abi,
                                                                     const std::string &destination,
                                                                     const std::string &input, const std::string &method,
                                                                     const std::string &publicKey,
                                                                     const std::optional<std::string> &stateInit,
                                                                     std::int64_t timeoutMs, const MessageClock &clock)
{
    return std::make_unique<UnsignedMessage>(AbiContract::parse(abi), method, parseJson(input, "input"), destination,
                                             publicKeyBytes(publicKey),
                                             stateInit ? Boc::fromBase64(*stateInit) : CellRef(), timeoutMs, clock);
}

// The counterpart of createExternalMessage for calls that need no signature: it passes no public
// key and finishes the message at once.
SignedMessage AbiUtilities::createExternalMessageWithoutSignature(const std::string &abi, const std::string &destination,
                                                                  const std::string &input, const std::string &method,
                                                                  const std::optional<std::string> &stateInit,
                                                                  std::int64_t timeoutMs, const MessageClock &clock)
{
    const UnsignedMessage message(AbiContract::parse(abi), method, parseJson(input, "input"), destination, std::nullopt,
                                  stateInit ? Boc::fromBase64(*stateInit) : CellRef(), timeoutMs, clock);
    return message.withoutSignature();
}

SignedMessage AbiUtilities::createRawExternalMessage(const std::optional<std::string> &body,
                                                     const std::string &destination,
                                                     const std::optional<std::string> &stateInit, std::int64_t timeoutMs,
                                                     const MessageClock &clock)
{
    // With a zero or negative lifetime the message would have expired by the time it is returned.
    if (timeoutMs <= 0)
        fail("A message needs a positive lifetime");
    const auto message = buildExternalInMessage(destination, body ? cellOf(*body) : CellRef(),
                                                stateInit ? Boc::fromBase64(*stateInit) : CellRef());
    SignedMessage result;
    result.hash = message->hashHex();
    // Milliseconds are added first and then cut down to whole seconds: a clock at 10,500 ms with a
    // lifetime of 60,000 ms gives 70. This only informs the caller; the message was built above
    // without it, so a body that must expire has to carry its own time.
    result.expireAt = std::uint32_t((clock.nowMs() + timeoutMs) / 1000);
    result.boc = Boc::toBase64(message);
    return result;
}

// The tokens are packed by the given parameter list, and the result is the cell's BOC together
// with its hash. Parameters given as JSON null count as an empty list.
std::pair<std::string, std::string> AbiUtilities::packIntoCell(const std::string &version, const std::string &params,
                                                               const std::string &tokens)
{
    const auto cell = AbiCodec::pack(AbiVersion::parse(version), AbiParam::listFromJson(parseJson(params, "parameters")),
                                     parseJson(tokens, "tokens"));
    return {Boc::toBase64(cell), cell->hashHex()};
}

std::string AbiUtilities::unpackFromCell(const std::string &version, bool allowPartial, const std::string &boc,
                                         const std::string &params)
{
    return AbiCodec::unpack(AbiVersion::parse(version), AbiParam::listFromJson(parseJson(params, "parameters")),
                            CellSlice(cellOf(boc)), allowPartial)
        .dump();
}

// Reads one of two layouts, chosen by the ABI. With a "data" section the cell is a dictionary and
// its items are looked up by key; otherwise the declared fields are unpacked in sequence and the
// key is taken from "_pubkey". An ABI with neither gives no key and an empty object.
std::pair<std::optional<std::string>, std::string> AbiUtilities::unpackInitData(const std::string &abi,
                                                                                const std::string &data)
{
    const auto contract = AbiContract::parse(abi);
    const auto cell = cellOf(data);
    std::optional<std::string> publicKey;
    Json values = Json::object();
    if (contract.data().empty()) {
        if (contract.fields().empty())
            return {std::nullopt, values.dump()};
        values = AbiCodec::unpack(contract.version(), contract.fields(), CellSlice(cell), true);
        if (const auto key = values.find("_pubkey"); key != values.end() && key->is_string()) {
            // Keys with leading zero bytes keep all 32 bytes.
            auto bytes = AbiInteger::fromJson(*key).magnitude;
            // A 30-byte magnitude gets two zero bytes in front, so the hex text has 64 digits. The
            // min keeps the unsigned subtraction from wrapping if there are more than 32 bytes.
            bytes.insert(bytes.begin(), 32 - std::min<std::size_t>(32, bytes.size()), 0);
            publicKey = toHexString(bytes);
        }
        return {publicKey, values.dump()};
    }
    if (!isDataDictionary(cell))
        fail("The data is not an initial data dictionary");
    CellSlice slice(cell);
    readHashmapE(slice, 64, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        const auto index = hashmapKeyToUint(key, 64);
        if (index == 0) {
            const auto bytes = value.loadBytes(32);
            // An entry of zero bytes is reported as no key at all, so the caller need not test for
            // it.
            if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
                publicKey = toHexString(bytes);
            return;
        }
        // Entries are matched to ABI items by number, and those the ABI does not declare are
        // passed over. Each item is decoded as a one-parameter list, and its value is then moved
        // under its name into the common object.
        for (const auto &item : contract.data()) {
            if (item.key == index) {
                auto decoded = AbiCodec::unpack(contract.version(), {item.param}, value);
                values[item.param.name] = decoded[item.param.name];
            }
        }
    });
    return {publicKey, values.dump()};
}

// Gives no value for an account that is not active or has no data. An invalid ABI or account text
// still throws.
std::optional<std::string> AbiUtilities::unpackContractFields(const std::string &account, const std::string &abi)
{
    const auto contract = AbiContract::parse(abi);
    bool exists = false;
    const auto state = accountState(account, &exists);
    if (!exists || !state.data)
        return std::nullopt;
    return AbiCodec::unpack(contract.version(), contract.fields(), CellSlice(state.data), true).dump();
}

// Works out where a contract will live before it is deployed: it puts the public key and initial
// values into the image's data, rebuilds the state init and takes its hash as the account id. Any
// change to code or data therefore changes the address. Returns the raw address, the state init as
// BOC and its hash.
std::array<std::string, 3> AbiUtilities::getExpectedAddress(const std::string &abi, const std::string &initData,
                                                            const std::optional<std::string> &publicKey,
                                                            const std::string &tvc, int workchain)
{
    const auto contract = AbiContract::parse(abi);
    const auto values = parseJson(initData, "initial data");
    if (!values.is_object())
        fail("Initial data must be a JSON object");
    CellSlice tvcSlice(Boc::fromBase64(tvc));
    auto state = tlb::loadStateInit(tvcSlice);
    if (!state.code)
        fail("The state image has no code");

    // With neither a key nor values, the image's data is kept untouched and is not required to be
    // a dictionary.
    const bool changes = publicKey || !values.empty();
    if (changes) {
        // A public key alone is fine without a "data" section, since it goes under the fixed key 0
        // and needs no declaration.
        if (contract.data().empty() && !values.empty())
            fail("The ABI declares no initial data");
        DictionaryBuilder dict(64);
        // Existing entries are copied in first, so items the caller does not mention survive and
        // the new ones are set after them. Absent data or a wholly empty cell starts an empty
        // dictionary; anything else is refused, because rebuilding the data would lose it.
        if (state.data && isDataDictionary(state.data)) {
            CellSlice existing(state.data);
            readHashmapE(existing, 64, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
                CellBuilder b;
                b.storeSlice(value);
                dict.set(key, b.build());
            });
        } else if (state.data && !(state.data->bitLength() == 0 && state.data->refCount() == 0)) {
            fail("The state image's data is not an initial data dictionary");
        }
        if (publicKey) {
            CellBuilder b;
            b.storeBytes(publicKeyBytes(*publicKey));
            dict.set(dataKey(0), b.build());
        }
        // The values are matched to the ABI by name but stored under the item's number. An unknown
        // name is an error, since leaving it out would silently yield another address.
        for (const auto &[name, value] : values.items()) {
            const AbiDataItem *item = nullptr;
            for (const auto &d : contract.data())
                if (d.param.name == name)
                    item = &d;
            if (!item)
                fail("Unknown initial data item: " + name);
            dict.set(dataKey(item->key), AbiCodec::pack(contract.version(), {item->param}, Json{{name, value}}));
        }
        CellBuilder data;
        dict.storeAsHashmapE(data);
        state.data = data.build();
    }
    const auto cell = buildStateInit(state);
    StdAddress address;
    // The workchain must fit the signed 8-bit field of a standard address.
    if (workchain < -128 || workchain > 127)
        fail("Workchain out of range");
    address.workchain = workchain;
    address.id = cell->hash();
    return {address.toRaw(), Boc::toBase64(cell), cell->hashHex()};
}

// Handles both data layouts: entry 0 of a data dictionary, or else the first 256 bits of the data.
// They cannot be mistaken for each other, as a dictionary cell has a single bit. Unlike
// unpackInitData, it returns the 32 bytes whatever they are.
std::string AbiUtilities::extractPublicKey(const std::string &account)
{
    bool exists = false;
    const auto state = accountState(account, &exists);
    if (!exists || !state.data)
        fail("The account has no data");
    CellSlice slice(state.data);
    if (isDataDictionary(state.data)) {
        std::optional<std::string> key;
        readHashmapE(slice, 64, [&](const std::vector<std::uint8_t> &k, CellSlice &value) {
            if (hashmapKeyToUint(k, 64) == 0)
                key = toHexString(value.loadBytes(32));
        });
        if (!key)
            fail("The account data holds no public key");
        return *key;
    }
    if (slice.remainingBits() < 256)
        fail("The account data holds no public key");
    return toHexString(slice.loadBytes(32));
}

std::pair<std::string, std::string> AbiUtilities::setCodeSalt(const std::string &code, const std::string &salt)
{
    // The namespace is needed: the bare name would find this method itself and recurse without
    // end. The same holds for getCodeSalt below.
    return walletcore::setCodeSalt(code, salt);
}

std::optional<std::string> AbiUtilities::getCodeSalt(const std::string &code)
{
    return walletcore::getCodeSalt(code);
}

// `internal` tells the decoder which kind of message the body came in. A body that matches none of
// the named methods gives no value.
std::optional<std::string> AbiUtilities::decodeInput(const std::string &abi, bool internal, const std::string &body,
                                                     const std::string &method)
{
    const auto contract = AbiContract::parse(abi);
    const auto call = contract.decodeInput(cellOf(body), internal, methodNames(method));
    if (!call)
        return std::nullopt;
    return Json{{"method", call->function->name}, {"input", call->values}}.dump();
}

std::optional<std::string> AbiUtilities::decodeOutput(const std::string &abi, const std::string &body,
                                                      const std::string &method)
{
    const auto contract = AbiContract::parse(abi);
    const auto call = contract.decodeOutput(cellOf(body), methodNames(method));
    if (!call)
        return std::nullopt;
    return Json{{"method", call->function->name}, {"output", call->values}}.dump();
}

// `event` may be one name or a JSON list, just as for methods.
std::optional<std::string> AbiUtilities::decodeEvent(const std::string &abi, const std::string &event,
                                                     const std::string &body)
{
    const auto contract = AbiContract::parse(abi);
    const auto decoded = contract.decodeEvent(cellOf(body), methodNames(event));
    if (!decoded)
        return std::nullopt;
    return Json{{"event", decoded->first->name}, {"data", decoded->second}}.dump();
}

namespace {

// An empty string counts as missing. A value that is not an object, such as a null message, gives
// false too, because find then returns end().
bool hasText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string &>().empty();
}

// Returns a reference to its argument, so callers keep the parsed JSON in a local variable for as
// long as they use it. The fields inside the messages are not checked here; hasText does that at
// each use.
const Json &transactionObject(const Json &transaction)
{
    if (!transaction.is_object() || !transaction.contains("inMessage") || !transaction.contains("outMessages")
        || !transaction["outMessages"].is_array())
        fail("Invalid transaction");
    return transaction;
}

} // namespace

// Decodes the inbound call first, then looks among the outbound messages for that function's
// answer. A body that cannot be decoded gives no value here, whereas decodeInput lets the
// exception through.
std::optional<std::string> AbiUtilities::decodeTransaction(const std::string &abi, const std::string &transaction,
                                                           const std::optional<std::string> &method)
{
    const auto contract = AbiContract::parse(abi);
    const auto json = parseJson(transaction, "transaction");
    const auto &tx = transactionObject(json);
    const auto &in = tx["inMessage"];
    if (!hasText(in, "body"))
        return std::nullopt;
    // A message from outside the network has no source address, so the presence of "src" tells the
    // two kinds apart.
    const bool internal = hasText(in, "src");
    std::optional<AbiContract::DecodedCall> call;
    try {
        call = contract.decodeInput(cellOf(in["body"].get<std::string>()), internal,
                                    method ? methodNames(*method) : std::vector<std::string>{});
    } catch (const WalletCoreError &) {
        return std::nullopt;
    }
    if (!call)
        return std::nullopt;
    // Stays an empty object when no answer is found; the call is still reported.
    Json output = Json::object();
    for (const auto &out : tx["outMessages"]) {
        // An answer to the outside has no destination. Messages to other contracts, and those
        // without a body, are passed over.
        if (hasText(out, "dst") || !hasText(out, "body"))
            continue;
        try {
            // Only the function matched above is tried, and the first message that decodes as its
            // output wins.
            if (auto decoded = contract.decodeOutput(cellOf(out["body"].get<std::string>()), {call->function->name})) {
                output = decoded->values;
                break;
            }
        } catch (const WalletCoreError &) {
            // Not this function's answer.
        }
    }
    return Json{{"method", call->function->name}, {"input", call->values}, {"output", output}}.dump();
}

// Uses the same filter as decodeTransaction but keeps every message that decodes, in the order of
// the outbound list. With no events the result is an empty array.
std::string AbiUtilities::decodeTransactionEvents(const std::string &abi, const std::string &transaction)
{
    const auto contract = AbiContract::parse(abi);
    const auto json = parseJson(transaction, "transaction");
    const auto &tx = transactionObject(json);
    Json events = Json::array();
    for (const auto &out : tx["outMessages"]) {
        if (hasText(out, "dst") || !hasText(out, "body"))
            continue;
        try {
            if (auto decoded = contract.decodeEvent(cellOf(out["body"].get<std::string>())))
                events.push_back(Json{{"event", decoded->first->name}, {"data", decoded->second}});
        } catch (const WalletCoreError &) {
            // An outbound message that is not one of the contract's events.
        }
    }
    return events.dump();
}

// The tag selects the wallet family: "everWallet", then the tags TonWallet knows, then "multisig",
// which also needs its variant named in "data". The same key gives a separate address for each
// wallet type and workchain.
std::string AbiUtilities::computeTonWalletAddress(const std::string &publicKey, const std::string &walletType,
                                                  int workchain)
{
    const auto type = parseJson(walletType, "wallet type");
    if (!type.is_object() || !type.contains("type") || !type["type"].is_string())
        fail("Invalid wallet type");
    if (workchain < -128 || workchain > 127)
        fail("Workchain out of range");
    const auto tag = type["type"].get<std::string>();
    const auto key = parsePublicKey(publicKey);
    if (tag == "everWallet")
        return EverWallet::address(key, workchain).toRaw();
    if (const auto kind = TonWallet::fromTag(tag))
        return TonWallet::address(*kind, key, workchain).toRaw();
    if (tag == "multisig") {
        const auto data = type.find("data");
        const auto multisig = data != type.end() && data->is_string() ? multisigTypeFromName(data->get<std::string>())
                                                                       : std::nullopt;
        if (!multisig)
            fail("Invalid multisig type");
        return MultisigWallet::address(*multisig, key, workchain).toRaw();
    }
    notSupported("The wallet type " + tag);
}

// A body that is not a valid BOC gives the same empty answer as a payload nobody recognises, so
// arbitrary text may be passed in.
std::optional<std::string> AbiUtilities::parseKnownPayload(const std::string &body)
{
    CellRef cell;
    try {
        cell = Boc::fromBase64(body);
    } catch (const WalletCoreError &) {
        return std::nullopt;
    }
    const auto payload = KnownPayloadParser::parse(cell);
    if (!payload)
        return std::nullopt;
    return payload->dump();
}

void AbiUtilities::updateClockOffset(std::int64_t offsetMs, MessageClock &clock)
{
    clock.setOffsetMs(offsetMs);
}

namespace {

// What runLocal and runGetter need to run an account's code. The code and address are also set in
// the context, so the copies must stay the same.
struct LocalAccount {
    tvm::SmcContext context;
    CellRef code;
    CellRef data;
    StdAddress address;
};

// Unlike accountState, it throws if the account cannot be run: it must be active, have code and
// have a standard address.
LocalAccount openAccount(const std::string &accountBoc, const MessageClock &clock)
{
    const auto account = tlb::loadAccount(Boc::fromBase64(accountBoc));
    if (!account || account->state != tlb::Account::State::Active || !account->stateInit ||
        !account->stateInit->code)
        fail("The account is not active");
    const auto raw = account->address.toRaw();
    const auto address = raw ? StdAddress::parseRaw(*raw) : std::nullopt;
    if (!address)
        fail("The account has no internal address");
    LocalAccount local;
    local.code = account->stateInit->code;
    local.data = account->stateInit->data;
    local.address = *address;
    // The contract sees whole seconds, so the milliseconds are cut off.
    local.context.now = std::uint32_t(clock.nowMs() / 1000);
    // The balance passes between the two integer types as decimal text; if that fails to convert,
    // the run sees a balance of 0.
    local.context.balance = tvm::Int257::fromDecimal(account->balance.grams.toString()).value_or(tvm::Int257(0));
    local.context.address = *address;
    local.context.code = local.code;
    return local;
}

// Writes a standard address: the tag 10, no anycast, the workchain and the account id, which makes
// 2 + 1 + 8 + 256 = 267 bits.
void storeStdAddress(CellBuilder &b, const StdAddress &address)
{
    b.storeUint(2, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
}

std::string executionOutput(const std::optional<Json> &output, int code)
{
    Json json = Json::object();
    // The "output" key is left out when there is none, so a caller can tell a missing answer from
    // an empty one. The exit code is always there.
    if (output)
        json["output"] = *output;
    json["code"] = code;
    return json.dump();
}

// The body of a message a contract sent, and whether it goes out of the
// network. Read leniently: the source address is still the empty one that
// the network fills in when it carries out the action.
std::optional<std::pair<bool, CellRef>> sentBody(const CellRef &message)
{
    try {
        CellSlice s(message);
        bool external = false;
        // A leading 0 marks an internal message. The fields must be read in their exact order:
        // three flags, source, destination, value, two fees, then the 64-bit logical time and
        // 32-bit creation time. The values are dropped; reading them only moves the slice on.
        if (!s.loadBit()) {
            s.skipBits(3);
            tlb::loadMsgAddress(s);
            tlb::loadMsgAddress(s);
            tlb::loadCurrencyCollection(s);
            s.loadCoins();
            s.loadCoins();
            s.skipBits(64 + 32);
        } else {
            // The tag 10 is an inbound external message, which a contract cannot send; 11 is an
            // outbound one.
            if (!s.loadBit())
                return std::nullopt;
            external = true;
            tlb::loadMsgAddress(s);
            tlb::loadMsgAddress(s);
            s.skipBits(64 + 32);
        }
        // The state init is optional. If present, a second bit tells whether it is in a reference
        // or inline, and an inline one has to be parsed to find where the body starts.
        if (s.loadBit()) {
            if (s.loadBit())
                s.loadRef();
            else
                tlb::loadStateInit(s);
        }
        // A set bit means that the body is in a reference; otherwise it is all that remains of the
        // slice, copied into a cell of its own.
        if (s.loadBit())
            return std::make_pair(external, s.loadRef());
        CellBuilder b;
        b.storeSlice(s);
        return std::make_pair(external, b.build());
    } catch (const WalletCoreError &) {
        return std::nullopt;
    }
}

// A copy of `body` whose first 32 bits are replaced by `id`.
CellRef withFunctionId(const CellRef &body, std::uint32_t id)
{
    // The body must have at least 32 bits, which runLocal checks before calling.
    CellSlice slice(body);
    slice.skipBits(32);
    CellBuilder b;
    b.storeUint(id, 32);
    b.storeSlice(slice);
    return b.build();
}

} // namespace

// Calls a contract function without the network: it builds a message to the account, runs the code
// on it and decodes the first fitting message the contract sends. A responsible function is called
// by an internal message and answers with one; any other is called by an external message and
// answers to the outside. The result holds the exit code, and the output if an answer was found.
std::string AbiUtilities::runLocal(const std::string &account, const std::string &abi, const std::string &input,
                                   const std::string &method, bool responsible,
                                   std::optional<std::int64_t> signatureId, const MessageClock &clock)
{
    // Nothing is signed locally, so the signature id plays no part.
    (void)signatureId;
    const auto contract = AbiContract::parse(abi);
    const AbiFunction &function = contract.function(method);
    const LocalAccount local = openAccount(account, clock);
    Json params = parseJson(input, "input");
    CellRef body;
    CellBuilder message;
    if (responsible) {
        // The answer comes back to the caller under answer id 0.
        params["answerId"] = 0;
        body = contract.encodeInternalInput(function, params);
        message.storeBit(false).storeBit(true).storeBit(false).storeBit(false); // int_msg_info, ihr disabled
        storeStdAddress(message, local.address);                                 // src
        storeStdAddress(message, local.address);                                 // dest
        message.storeCoins(BigInt(0)).storeBit(false);                           // value, no other currencies
        message.storeCoins(BigInt(0)).storeCoins(BigInt(0));                     // ihr and forward fees
        message.storeUint(0, 64).storeUint(local.context.now, 32);
    } else {
        CallHeader header;
        header.timeMs = std::uint64_t(clock.nowMs());
        // The call expires 60 seconds after the contract's time, which comes from the same clock,
        // so it is still valid during the run.
        header.expireS = local.context.now + 60;
        body = AbiContract::attachSignature(contract.encodeExternalUnsigned(function, header, params), nullptr);
        message.storeUint(2, 2).storeUint(0, 2); // ext_in_msg_info, from nowhere
        storeStdAddress(message, local.address);
        message.storeCoins(BigInt(0));
    }
    message.storeBit(false).storeBit(true).storeRef(body); // no state init, body by reference
    const CellRef messageCell = message.build();

    const auto run = tvm::runMessage(local.code, local.data, messageCell, tvm::Slice(body), !responsible,
                                     tvm::Int257(0), local.context);
    if (!run.succeeded())
        return executionOutput(std::nullopt, run.exitCode);
    for (const CellRef &sent : run.sentMessages) {
        const auto out = sentBody(sent);
        // The flag is true for messages that leave the network. A responsible call wants an
        // internal answer and skips true; any other call wants an external one and skips false.
        // Equal values therefore mean the wrong kind.
        if (!out || out->first == responsible)
            continue;
        CellRef answer = out->second;
        if (responsible) {
            // The answer must begin with the answer id sent above, which is 0. It is then replaced
            // by the function's output id, by which decodeOutput recognises the body.
            if (CellSlice(answer).remainingBits() < 32 || CellSlice(answer).preloadUint(32) != 0)
                continue;
            answer = withFunctionId(answer, function.outputId);
        }
        if (const auto decoded = contract.decodeOutput(answer, {function.name}))
            return executionOutput(decoded->values, run.exitCode);
    }
    // The run succeeded but sent no matching answer, so the exit code is all there is to report.
    return executionOutput(std::nullopt, run.exitCode);
}

// Runs a get method by name and turns its result stack into a JSON object. A getter that the ABI
// does not list can still be run: it gets no arguments, and its results get numbered names.
std::string AbiUtilities::runGetter(const std::string &account, const std::string &abi, const std::string &params,
                                    const std::string &getter, std::optional<std::int64_t> signatureId,
                                    const MessageClock &clock)
{
    (void)signatureId;
    const auto contract = AbiContract::parse(abi);
    const LocalAccount local = openAccount(account, clock);
    const Json input = parseJson(params, "params");
    const AbiFunction *function = nullptr;
    for (const auto &f : contract.functions()) {
        if (f.name == getter)
            function = &f;
    }
    std::vector<tvm::Value> args;
    if (function) {
        // Arguments are pushed in the order the ABI declares them, whatever their order in the
        // JSON.
        for (const auto &param : function->inputs) {
            if (!input.contains(param.name))
                fail("Missing getter argument " + param.name);
            const auto &v = input[param.name];
            // Strings are taken as they are and numbers by their JSON text, so 42 and "42" are the
            // same argument. "0x1f" is read as hex and gives 31; true becomes the text "true" and
            // is refused.
            const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
            const auto number = text.rfind("0x", 0) == 0 ? tvm::Int257::fromHex(text.substr(2))
                                                        : tvm::Int257::fromDecimal(text);
            if (!number)
                fail("Getter arguments must be integers: " + param.name);
            args.emplace_back(*number);
        }
    }
    const auto run = tvm::runGetMethod(local.code, local.data, tvm::methodIdFromName(getter), std::move(args),
                                       local.context);
    if (!run.succeeded())
        return executionOutput(std::nullopt, run.exitCode);
    Json output = Json::object();
    for (std::size_t i = 0; i < run.stack.size(); ++i) {
        // Results beyond the declared outputs are named by position: with two outputs declared and
        // three values returned, the last is "value2".
        const std::string name =
            function && i < function->outputs.size() ? function->outputs[i].name : "value" + std::to_string(i);
        const tvm::Value &value = run.stack[i];
        // With an ABI output to read it by, a flag is a bool and an address its raw text.
        const AbiType::Kind kind = function && i < function->outputs.size() ? function->outputs[i].type.kind
                                                                             : AbiType::Kind::Uint;
        // TVM has no boolean type and uses -1 for true, so any non-zero integer counts.
        if (kind == AbiType::Kind::Bool && value.type() == tvm::Value::Type::Int) {
            output[name] = !value.asInt().isZero();
            continue;
        }
        if (kind == AbiType::Kind::Address && value.type() == tvm::Value::Type::Slice) {
            // The slice is copied into a cell of its own because the address reader works on a
            // CellSlice. An address with no raw form becomes null.
            tvm::Builder copy;
            copy.storeSlice(value.asSlice());
            CellSlice slice(copy.finalize());
            const auto raw = tlb::loadMsgAddress(slice).toRaw();
            output[name] = raw ? Json(*raw) : Json(nullptr);
            continue;
        }
        switch (value.type()) {
        case tvm::Value::Type::Int:
            // Decimal text keeps all 257 bits, which a JSON number could lose in many readers.
            output[name] = value.asInt().toDecimal();
            break;
        case tvm::Value::Type::Cell:
            output[name] = Boc::toBase64(value.asCell());
            break;
        case tvm::Value::Type::Slice: {
            const tvm::Slice &s = value.asSlice();
            tvm::Builder copy;
            copy.storeSlice(s);
            output[name] = Boc::toBase64(copy.finalize());
            break;
        }
        case tvm::Value::Type::Null:
            output[name] = nullptr;
            break;
        default:
            output[name] = value.toString();
            break;
        }
    }
    return executionOutput(output, run.exitCode);
}

namespace {

std::string coinsText(executor::Coins value)
{
    std::string s;
    // The loop body runs at least once, so zero gives "0" and not an empty text. Digits come out
    // lowest first and are put in front: 305 grows as 5, 05, 305.
    do {
        s.insert(s.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return s;
}

executor::Coins coinsFrom(const BigInt &value)
{
    if (value < BigInt(0)) {
        throw ExecuteLocalException("A negative balance");
    }
    executor::Coins out = 0;
    for (const std::uint8_t byte : value.toBigEndian()) {
        // The test comes before the shift, so the result stays below 2^120. Fifteen significant
        // bytes pass; at the sixteenth the value is already at least 2^112 and the balance is
        // refused.
        if (out >> 112) {
            throw ExecuteLocalException("A balance too large");
        }
        out = (out << 8) | byte;
    }
    return out;
}

} // namespace

// Runs a whole transaction on the account, fees and all phases as the executor applies them, and
// returns the new account state with the decoded transaction. The unnamed integer argument is not
// used. Errors from parsing and execution reach the caller as ExecuteLocalException.
std::pair<std::string, Transaction> AbiUtilities::executeLocal(const std::string &account, const std::string &config,
                                                               bool disableSignatureCheck, std::int64_t,
                                                               const std::string &message,
                                                               const std::optional<BigInt> &overrideBalance,
                                                               std::uint32_t unixTime)
{
    executor::Account state;
    executor::NetworkConfig network;
    CellRef inbound;
    try {
        state = executor::Account::fromAccount(Boc::fromBase64(account, BocLimits::accountState()));
        network = executor::NetworkConfig::parse(Boc::fromBase64(config, BocLimits::accountState()));
        inbound = Boc::fromBase64(message);
    } catch (const WalletCoreError &e) {
        throw ExecuteLocalException(e.what());
    }
    if (overrideBalance) {
        // Replaces the balance before the run, so the executor works with the new amount
        // throughout.
        state.balance = coinsFrom(*overrideBalance);
    }
    executor::ExecutionParams params;
    params.now = unixTime;
    // Logical time must grow from one transaction of an account to the next, so this one comes
    // just after the last.
    params.lt = state.lastTransLt + 1;
    params.ignoreSignatures = disableSignatureCheck;
    try {
        const executor::TransactionResult r = executor::executeOrdinary(state, inbound, network, params);
        // The namespace is needed because this class has a decodeTransaction of its own, which
        // would hide the other.
        return {Boc::toBase64(r.account.accountCell()), walletcore::decodeTransaction(r.transaction)};
    } catch (const executor::ExecutionError &e) {
        throw ExecuteLocalException(e.what());
    }
}

// Computes the fee that has built up from the last payment until unixTime for the cells and bits
// the account uses. Debt already owed is reported apart and left unset when there is none. Without
// a masterchain flag the prices for other workchains apply.
StorageFeeInfo AbiUtilities::computeStorageFee(const std::string &account, const std::string &config,
                                               std::optional<bool> masterchain, std::uint32_t unixTime)
{
    const executor::Account state = executor::Account::fromAccount(Boc::fromBase64(account, BocLimits::accountState()));
    const executor::NetworkConfig network = executor::NetworkConfig::parse(Boc::fromBase64(config, BocLimits::accountState()));
    const bool mc = masterchain.value_or(false);
    StorageFeeInfo info;
    info.storageFee = QString::fromStdString(
        coinsText(network.storageFee(state.usedCells, state.usedBits, state.lastPaid, unixTime, mc)));
    if (state.duePayment) {
        info.storageFeeDebt = QString::fromStdString(coinsText(*state.duePayment));
    }
    // Indexed by the numeric value of the executor's status, so the order here must follow that
    // enum: 0 uninit, 1 frozen, 2 active, 3 nonexist. A change to the enum needs the same change
    // here.
    static constexpr AccountStatus kStatus[] = {AccountStatus::uninit, AccountStatus::frozen, AccountStatus::active,
                                                AccountStatus::nonexist};
    info.accountStatus = accountStatusName(kStatus[int(state.status)]);
    const executor::GasPrices &gas = network.gasPrices(mc);
    info.freezeDueLimit = QString::number(gas.freezeDueLimit);
    info.deleteDueLimit = QString::number(gas.deleteDueLimit);
    return info;
}

void AbiUtilities::notSupported(const std::string &operation)
{
    throw NotSupported(operation);
}

} // namespace quelt::walletcore::abi
