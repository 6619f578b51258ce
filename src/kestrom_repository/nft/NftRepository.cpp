/*
 * Reads NFT data by downloading contract states and running their getters locally. The results
 * chain: an owner gives a code hash, the hash gives index contracts, each index names an NFT and
 * its collection, and those two give JSON metadata, which readNftMetadata reduces to the fields
 * used. Each request takes the transport current when it begins and keeps it to its end, so a
 * switch affects only later requests. Failures inside a request are logged at debug level and
 * returned as nullopt, so a caller learns that a step failed but not why.
 */
#include "NftRepository.h"

#include "network/CommonTransportStrategy.h"
#include "records/ConnectionRecords.h"

#include <AbiHelpers.h>
#include <WalletCoreError.h>

#include <QLoggingCategory>
#include <QUrl>

#include <array>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcNftRepository, "quelt.wallet.nft")

using walletcore::Json;

namespace {

constexpr const char *kZeroAddress = "0:0000000000000000000000000000000000000000000000000000000000000000";

// Missing, null and non-text values all read as absent; an empty text still counts as present.
std::optional<QString> textField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<Address> addressField(const Json &object, const char *key)
{
    const auto text = textField(object, key);
    if (!text)
        return std::nullopt;
    // Only text that parses as a raw address is accepted, and it is rebuilt from the parsed value,
    // so the result holds the form toRaw writes.
    const auto parsed = walletcore::StdAddress::parseRaw(text->toStdString());
    if (!parsed)
        return std::nullopt;
    return Address(QString::fromStdString(parsed->toRaw()));
}

// Each getter ABI below declares answerId as an input, so it has to be supplied even though its
// value here is fixed.
Json answerIdZero() { return Json{{"answerId", 0}}; }

Json indexCodeHashInput(const Address &owner)
{
    // The collection is the same constant in every request, so for a given contract state the hash
    // asked for varies with the owner alone.
    return Json{{"answerId", 0}, {"collection", kZeroAddress}, {"owner", owner.toRaw().toStdString()}};
}

// The state of `address` as the full account the local executor runs on;
// none when the account has no state.
QCoro::Task<std::optional<QString>> accountOf(SharedStrategy strategy, Address address)
{
    const auto state = co_await strategy->transport->getFullContractState(std::move(address));
    if (!state || !state->isDeployed)
        co_return std::nullopt;
    co_return state->boc;
}

// The output object of a responsible getter.
QCoro::Task<Json> runResponsible(IKestromCore &core, QString account, const std::string &abi, Json input,
                                 std::string method)
{
    const ExecutionOutput result =
        co_await helpers::runLocal(core, account.toStdString(), abi, std::move(input), std::move(method), true,
                                   std::nullopt);
    // A run can end with code 0 and still give no object; the message then names exit code 0.
    if (result.code != 0 || !result.output || !result.output->is_object())
        throw walletcore::WalletCoreError("the getter failed with exit code " + std::to_string(result.code));
    co_return *result.output;
}

QCoro::Task<std::optional<Json>> readJson(IKestromCore &core, SharedStrategy strategy, Address address,
                                          std::string what)
{
    try {
        const auto account = co_await accountOf(strategy, std::move(address));
        // An account without state is an ordinary "nothing there" and leaves no log line, unlike
        // the failures thrown below.
        if (!account)
            co_return std::nullopt;
        Json input = answerIdZero();
        std::string method("getJson");
        const Json output = co_await runResponsible(core, *account, NftRepository::jsonAbi(), std::move(input),
                                                    std::move(method));
        const auto text = textField(output, "json");
        if (!text)
            throw walletcore::WalletCoreError("no json text in the answer");
        // The metadata is JSON text inside a JSON field, so it needs a parse of its own:
        // {"json":"{\"name\":\"A\"}"} yields {"name":"A"}. With exceptions turned off, bad text
        // comes back as a discarded value, which the next check catches.
        Json parsed = Json::parse(text->toStdString(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            throw walletcore::WalletCoreError("the metadata is not a JSON object");
        co_return parsed;
    } catch (const std::exception &error) {
        qCDebug(lcNftRepository).noquote() << what.c_str() << "ERR:" << error.what();
        co_return std::nullopt;
    }
}

} // namespace

// Only a value that is no object gives nullopt. Missing fields stay empty and the caller decides
// which it needs: {"name":"A"} gives a name and no preview.
std::optional<NftMetadata> readNftMetadata(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    NftMetadata metadata;
    metadata.name = textField(json, "name");
    metadata.description = textField(json, "description");
    const auto preview = json.find("preview");
    if (preview != json.end() && preview->is_object()) {
        const auto source = textField(*preview, "source");
        // A refused source is treated like a missing one, so the rest of the metadata is still
        // returned.
        if (source && isSafePreviewSource(*source))
            metadata.previewSource = source;
    }
    return metadata;
}

bool isSafePreviewSource(const QString &source)
{
    // Strict mode rejects malformed text instead of repairing it. QUrl lower-cases the scheme, so
    // "HTTPS" passes; a URL carrying a user name or password does not.
    const QUrl url(source, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

std::optional<QString> codeHashFromDecimal(const QString &decimal)
{
    // The largest 256-bit number has 78 decimal digits. Leading zeros count towards the limit.
    if (decimal.isEmpty() || decimal.size() > 78)
        return std::nullopt;
    std::array<std::uint8_t, 32> bytes{};
    for (const QChar c : decimal) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        unsigned carry = unsigned(c.unicode() - '0');
        // Multiplies the big-endian number by ten and adds the digit, from the last byte up. For
        // "258" the last byte goes 2, 25, then 25 * 10 + 8 = 258, which leaves 2 and carries 1, so
        // the hex ends in "0102". The carry never exceeds 9, since 255 * 10 + 9 = 2559.
        for (int i = 31; i >= 0; --i) {
            const unsigned value = unsigned(bytes[std::size_t(i)]) * 10 + carry;
            bytes[std::size_t(i)] = std::uint8_t(value & 0xff);
            carry = value >> 8;
        }
        // The length check does not make this redundant: 78 nines pass it but exceed 256 bits, and
        // the excess shows as a carry out of the first byte.
        if (carry != 0)
            return std::nullopt; // beyond 256 bits
    }
    // All 32 bytes are written, so the result always has 64 hex digits, with leading zeros kept.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), 32).toHex());
}

NftRepository::NftRepository(IKestromCore &core, TransportRepositoryImpl &transports, NftSettings settings)
    : m_core(core), m_transports(transports), m_settings(std::move(settings))
{
}

QCoro::Task<std::optional<QString>> NftRepository::getCollectionAddressHash(Address owner)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    // A strategy without a network falls back to the general index-hash address.
    const bool venom = strategy->network && isVenom(strategy->network->networkType());
    const Address contract(venom ? m_settings.venomIndexHashAddress : m_settings.indexHashAddress);
    try {
        const auto account = co_await accountOf(strategy, contract);
        if (!account)
            co_return std::nullopt;
        Json input = indexCodeHashInput(owner);
        std::string method("indexCodeHash");
        const Json output = co_await runResponsible(m_core, *account, indexHashAbi(), std::move(input), std::move(method));
        const auto it = output.find("indexCodeHash");
        if (it == output.end())
            throw walletcore::WalletCoreError("no indexCodeHash in the answer");
        // The number may arrive as text or as a JSON number; dump() gives the digits of the
        // latter, so "258" and 258 read alike. Any other type dumps to text that the conversion
        // below refuses.
        const std::string digits = it->is_string() ? it->get<std::string>() : it->dump();
        const auto hash = codeHashFromDecimal(QString::fromStdString(digits));
        if (!hash)
            throw walletcore::WalletCoreError("indexCodeHash is no unsigned 256-bit number");
        co_return hash;
    } catch (const std::exception &error) {
        qCDebug(lcNftRepository).noquote() << "getCollectionAddressHash ERR:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::vector<Address>>> NftRepository::getIndexAddresses(QString codeHash)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    try {
        const walletcore::AccountsList list =
            co_await strategy->transport->getAccountsByCodeHash(std::move(codeHash), kIndexPageSize, std::nullopt);
        std::vector<Address> addresses;
        for (const QString &text : list.accounts) {
            // The limit is applied to the answer too, in case the transport returns more than was
            // asked for. Only this one page is requested, and an empty list is a success, distinct
            // from the nullopt of a failure.
            if (addresses.size() >= kIndexPageSize)
                break;
            addresses.emplace_back(text);
        }
        co_return addresses;
    } catch (const std::exception &error) {
        qCDebug(lcNftRepository).noquote() << "getAccountsByCodeHash ERR:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<NftIndexInfo>> NftRepository::getNftAddress(Address index)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    try {
        const auto account = co_await accountOf(strategy, std::move(index));
        // Thrown rather than returned so that the catch below logs it: an index that was just
        // listed is expected to have a state.
        if (!account)
            throw walletcore::WalletCoreError("the index has no state");
        Json input = answerIdZero();
        std::string method("getInfo");
        const Json output = co_await runResponsible(m_core, *account, indexAbi(), std::move(input), std::move(method));
        // Either address may be absent in a result that is itself present, so callers must test
        // both.
        co_return NftIndexInfo{addressField(output, "nft"), addressField(output, "collection")};
    } catch (const std::exception &error) {
        qCDebug(lcNftRepository).noquote() << "getNftAddress ERR:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Json>> NftRepository::getNftJson(Address nft)
{
    std::string kGetNftJson("getNftJson");
    // This is no coroutine: the transport is picked before the task starts and the label, used
    // only for logging, is copied into it. The core goes in by reference and must outlive the
    // task.
    return readJson(m_core, m_transports.currentTransport(), std::move(nft), kGetNftJson);
}

QCoro::Task<std::optional<Json>> NftRepository::getCollectionJson(Address collection)
{
    std::string kGetCollectionJson("getCollectionJson");
    return readJson(m_core, m_transports.currentTransport(), std::move(collection), kGetCollectionJson);
}

// The parts of the contracts' ABIs the getters need (ABI 2.2).
const std::string &NftRepository::indexHashAbi()
{
    // The static is built on the first call and lives until the program ends. That matters because
    // runResponsible takes the ABI by reference and keeps using it in a coroutine.
    static const std::string abi = R"({"ABI version":2,"version":"2.2","header":["pubkey","time","expire"],
"functions":[{"name":"indexCodeHash","inputs":[{"name":"answerId","type":"uint32"},
{"name":"collection","type":"address"},{"name":"owner","type":"address"}],
"outputs":[{"name":"indexCodeHash","type":"uint256"}]}],"data":[],"events":[],
"fields":[{"name":"_pubkey","type":"uint256"},{"name":"_timestamp","type":"uint64"},
{"name":"_constructorFlag","type":"bool"},{"name":"_codeIndex","type":"cell"},{"name":"_codeIndexBasis","type":"cell"}]})";
    return abi;
}

const std::string &NftRepository::indexAbi()
{
    // Outputs are decoded in the declared order, so owner must stay listed between collection and
    // nft although no caller reads it. The names must match the keys getNftAddress looks up.
    static const std::string abi = R"({"ABI version":2,"version":"2.2","header":["time"],
"functions":[{"name":"getInfo","inputs":[{"name":"answerId","type":"uint32"}],
"outputs":[{"name":"collection","type":"address"},{"name":"owner","type":"address"},{"name":"nft","type":"address"}]}],
"data":[{"key":1,"name":"_nft","type":"address"}],"events":[],
"fields":[{"name":"_pubkey","type":"uint256"},{"name":"_timestamp","type":"uint64"},
{"name":"_constructorFlag","type":"bool"},{"name":"_nft","type":"address"},{"name":"_collection","type":"address"},
{"name":"_owner","type":"address"}]})";
    return abi;
}

const std::string &NftRepository::jsonAbi()
{
    // One ABI serves both items and collections. Its empty fields list says nothing about the
    // storage layout of either.
    static const std::string abi = R"({"ABI version":2,"version":"2.2","header":["pubkey","time","expire"],
"functions":[{"name":"getJson","inputs":[{"name":"answerId","type":"uint32"}],
"outputs":[{"name":"json","type":"string"}]}],"data":[],"events":[],"fields":[]})";
    return abi;
}

} // namespace quelt::kestrom
