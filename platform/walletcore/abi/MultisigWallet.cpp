#include "MultisigWallet.h"

#include "AbiUtilities.h"
#include "Boc.h"
#include "TlbRecords.h"
#include "WalletCoreError.h"

#include <limits>
#include <optional>

namespace quelt::walletcore::abi {

namespace carried {
extern const unsigned char kSafeMultisigWallet_tvc[];
extern const std::size_t kSafeMultisigWallet_tvcSize;
extern const unsigned char kSafeMultisigWallet_abi_json[];
extern const std::size_t kSafeMultisigWallet_abi_jsonSize;
extern const unsigned char kSetcodeMultisigWallet_tvc[];
extern const std::size_t kSetcodeMultisigWallet_tvcSize;
extern const unsigned char kSetcodeMultisigWallet_abi_json[];
extern const std::size_t kSetcodeMultisigWallet_abi_jsonSize;
} // namespace carried

namespace {

// Flags of a single custodian's send: pay the forwarding fees apart from
// the value and ignore action errors.
constexpr int kSendFlags = 3;

struct Carried {
    std::string tvc; // base64
    std::string abi;
    CellRef code;
};

std::optional<Carried> load(MultisigType type)
{
    const unsigned char *tvc = nullptr;
    std::size_t tvcSize = 0;
    const unsigned char *abi = nullptr;
    std::size_t abiSize = 0;
    switch (type) {
    case MultisigType::safeMultisigWallet:
        tvc = carried::kSafeMultisigWallet_tvc;
        tvcSize = carried::kSafeMultisigWallet_tvcSize;
        abi = carried::kSafeMultisigWallet_abi_json;
        abiSize = carried::kSafeMultisigWallet_abi_jsonSize;
        break;
    case MultisigType::setcodeMultisigWallet:
        tvc = carried::kSetcodeMultisigWallet_tvc;
        tvcSize = carried::kSetcodeMultisigWallet_tvcSize;
        abi = carried::kSetcodeMultisigWallet_abi_json;
        abiSize = carried::kSetcodeMultisigWallet_abi_jsonSize;
        break;
    default:
        return std::nullopt;
    }
    Carried c;
    const CellRef image = Boc::deserializeOne({tvc, tvcSize});
    CellSlice slice(image);
    const auto init = tlb::loadStateInit(slice);
    if (!init.code || init.code->hashHex() != MultisigWallet::publishedCodeHash(type))
        throw WalletCoreError(std::string("The carried code of ") + multisigTypeName(type)
                              + " does not have its published hash");
    c.tvc = Boc::toBase64(image);
    c.abi.assign(reinterpret_cast<const char *>(abi), abiSize);
    c.code = init.code;
    return c;
}

const Carried &carriedContract(MultisigType type)
{
    static const std::array<std::optional<Carried>, kMultisigTypes.size()> contracts = [] {
        std::array<std::optional<Carried>, kMultisigTypes.size()> all;
        for (const MultisigType t : kMultisigTypes)
            all[std::size_t(t)] = load(t);
        return all;
    }();
    const auto &c = contracts[std::size_t(type)];
    if (!c)
        throw NotSupported(std::string("The wallet type multisig ") + multisigTypeName(type));
    return *c;
}

std::array<std::string, 3> expected(MultisigType type, const PublicKeyBytes &publicKey, std::int32_t workchain)
{
    const auto &c = carriedContract(type);
    return AbiUtilities::getExpectedAddress(c.abi, "{}", toHex(publicKey), c.tvc, workchain);
}

} // namespace

bool MultisigWallet::isCarried(MultisigType type)
{
    return type == MultisigType::safeMultisigWallet || type == MultisigType::setcodeMultisigWallet;
}

const char *MultisigWallet::publishedCodeHash(MultisigType type)
{
    switch (type) {
    case MultisigType::safeMultisigWallet: return "80d6c47c4a25543c9b397b71716f3fae1e2c5d247174c52e2c19bd896442b105";
    case MultisigType::setcodeMultisigWallet: return "e2b60b6b602c10ced7ea8ede4bdf96342c97570a3798066f3fb50a4b2b27a208";
    default: return "";
    }
}

const std::string &MultisigWallet::abi(MultisigType type) { return carriedContract(type).abi; }
const std::string &MultisigWallet::tvc(MultisigType type) { return carriedContract(type).tvc; }
const CellRef &MultisigWallet::code(MultisigType type) { return carriedContract(type).code; }

void MultisigWallet::verifyCarriedCode()
{
    for (const MultisigType type : kMultisigTypes)
        if (isCarried(type))
            (void)code(type);
}

CellRef MultisigWallet::stateInit(MultisigType type, const PublicKeyBytes &publicKey, std::int32_t workchain)
{
    return Boc::fromBase64(expected(type, publicKey, workchain)[1]);
}

StdAddress MultisigWallet::address(MultisigType type, const PublicKeyBytes &publicKey, std::int32_t workchain)
{
    if (workchain < -128 || workchain > 127)
        throw WalletCoreError("Workchain out of range");
    StdAddress address;
    address.workchain = workchain;
    address.id = stateInit(type, publicKey, workchain)->hash();
    return address;
}

std::unique_ptr<UnsignedMessage> MultisigWallet::prepareDeploy(MultisigType type, const PublicKeyBytes &publicKey,
                                                               std::int32_t workchain,
                                                               const std::vector<std::string> &custodians,
                                                               std::uint8_t requiredConfirmations,
                                                               std::int64_t timeoutMs, const MessageClock &clock)
{
    if (custodians.empty() || requiredConfirmations == 0 || requiredConfirmations > custodians.size())
        throw WalletCoreError("A multisig needs custodians and between one and all of them to confirm");
    Json owners = Json::array();
    for (const auto &custodian : custodians)
        owners.push_back("0x" + toHex(parsePublicKey(custodian)));
    const auto init = stateInit(type, publicKey, workchain);
    StdAddress self;
    self.workchain = workchain;
    self.id = init->hash();
    return std::make_unique<UnsignedMessage>(AbiContract::parse(abi(type)), "constructor",
                                             Json{{"owners", owners}, {"reqConfirms", requiredConfirmations}},
                                             self.toRaw(), publicKey, init, timeoutMs, clock);
}

std::optional<std::int64_t> MultisigWallet::lastCallTimeMs(const CellRef &data)
{
    if (!data || data->bitLength() < 256 + 64)
        return std::nullopt;
    CellSlice slice(data);
    slice.skipBits(256);
    const std::uint64_t stamp = slice.loadUint(64);
    if (stamp > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return std::int64_t(stamp);
}

std::string MultisigWallet::runGetter(MultisigType type, const std::string &account, const std::string &method,
                                      const MessageClock &clock)
{
    std::int64_t lead = 0;
    const auto parsed = tlb::loadAccount(Boc::fromBase64(account, BocLimits::accountState()));
    if (parsed && parsed->state == tlb::Account::State::Active && parsed->stateInit) {
        // Only a deployed wallet holds a stamp: the initial data is the
        // dictionary the constructor reads.
        const CellRef &data = parsed->stateInit->data;
        if (data && data->bitLength() > 1)
            if (const auto last = lastCallTimeMs(data); last && *last >= clock.nowMs())
                lead = *last + 1 - clock.nowMs();
    }
    if (lead == 0)
        return AbiUtilities::runLocal(account, abi(type), "{}", method, false, std::nullopt, clock);
    MessageClock later(clock.clock());
    later.setOffsetMs(clock.offsetMs() + lead);
    return AbiUtilities::runLocal(account, abi(type), "{}", method, false, std::nullopt, later);
}

std::unique_ptr<UnsignedMessage> MultisigWallet::prepareTransfer(MultisigType type, const PublicKeyBytes &publicKey,
                                                                 std::int32_t workchain, const Transfer &transfer,
                                                                 bool submit, std::int64_t timeoutMs,
                                                                 const MessageClock &clock)
{
    const auto destination = StdAddress::parse(transfer.destination);
    if (!destination)
        throw WalletCoreError("Invalid address");
    const CellRef payload = transfer.payload ? transfer.payload : Cell::empty();
    Json input{{"dest", destination->toRaw()},
               {"value", transfer.value.toString()},
               {"bounce", transfer.bounce},
               {"payload", Boc::toBase64(payload)}};
    if (submit)
        input["allBalance"] = false;
    else
        input["flags"] = kSendFlags;
    return std::make_unique<UnsignedMessage>(AbiContract::parse(abi(type)),
                                             submit ? "submitTransaction" : "sendTransaction", std::move(input),
                                             address(type, publicKey, workchain).toRaw(), publicKey, CellRef(),
                                             timeoutMs, clock);
}

} // namespace quelt::walletcore::abi
