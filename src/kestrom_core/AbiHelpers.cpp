#include "AbiHelpers.h"

#include <JsonText.h>

namespace quelt::kestrom::helpers {

using walletcore::JsonReadError;
using walletcore::WalletCoreError;

namespace {


std::string namesText(const Names &names)
{
    if (const auto *one = std::get_if<QString>(&names))
        return one->toStdString();
    Json array = Json::array();
    for (const auto &name : std::get<QStringList>(names))
        array.push_back(name.toStdString());
    return array.dump();
}

std::string paramsText(const std::vector<AbiParam> &params)
{
    Json array = Json::array();
    for (const auto &param : params)
        array.push_back(param.toJson());
    return array.dump();
}

template <typename R>
std::optional<R> readOptional(const std::optional<std::string> &answer)
{
    if (!answer || *answer == "null")
        return std::nullopt;
    return walletcore::readJsonText<R>(*answer);
}

// A JSON object answer (a map of tokens).
Json mapOf(const std::string &answer)
{
    Json map = walletcore::parseJsonText(answer);
    if (!map.is_object())
        throw JsonReadError(JsonReadError::Kind::Type, "map", "", "expected an object");
    return map;
}

} // namespace

QCoro::Task<ExecutionOutput> runLocal(IKestromCore &core, std::string account, std::string abi, Json input,
                                      std::string method, bool responsible, std::optional<std::int64_t> signatureId)
{
    const std::string answer = co_await core.runLocal(std::move(account), std::move(abi), std::move(method),
                                                      input.dump(), responsible, signatureId);
    co_return walletcore::readJsonText<ExecutionOutput>(answer);
}

QCoro::Task<ExecutionOutput> runGetter(IKestromCore &core, std::string account, std::string abi, Json params,
                                       std::string getter, std::optional<std::int64_t> signatureId)
{
    const std::string answer = co_await core.runGetter(std::move(account), std::move(abi), std::move(getter),
                                                       params.dump(), signatureId);
    co_return walletcore::readJsonText<ExecutionOutput>(answer);
}

QCoro::Task<std::pair<std::string, walletcore::Transaction>>
executeLocal(IKestromCore &core, std::string account, std::string config, bool disableSignatureCheck,
             std::int64_t globalId, std::string message, std::optional<BigInt> overrideBalance, QDateTime time)
{
    const qint64 seconds = time.toMSecsSinceEpoch() / 1000 - (time.toMSecsSinceEpoch() % 1000 < 0 ? 1 : 0);
    if (seconds < 0 || seconds > qint64(UINT32_MAX))
        throw WalletCoreError("Execution time out of range");
    const auto [newAccount, transaction] =
        co_await core.executeLocal(std::move(config), std::move(account), std::move(message), std::uint32_t(seconds),
                                   disableSignatureCheck, globalId, std::move(overrideBalance));
    co_return std::pair(newAccount, walletcore::readJsonText<walletcore::Transaction>(transaction));
}

QCoro::Task<walletcore::StorageFeeInfo> computeStorageFee(IKestromCore &core, std::string account, std::string config,
                                                          std::optional<bool> masterchain, std::uint32_t unixTime)
{
    const std::string answer =
        co_await core.computeStorageFee(std::move(config), std::move(account), unixTime, masterchain.value_or(false));
    co_return walletcore::readJsonText<walletcore::StorageFeeInfo>(answer);
}

std::string encodeInternalInput(IKestromCore &core, const std::string &abi, const Json &params,
                                const std::string &method)
{
    return core.encodeInternalInput(abi, method, params.dump());
}

std::string encodeInternalMessage(IKestromCore &core, const BigInt &amount, bool bounce, const Address &destination,
                                  const std::optional<std::string> &body, std::optional<bool> bounced,
                                  const std::optional<Address> &source, const std::optional<std::string> &stateInit)
{
    return core.encodeInternalMessage(source, destination, bounce, bounced, stateInit, body, amount);
}

UnsignedMessage createExternalMessage(IKestromCore &core, const std::string &abi, const Address &destination,
                                      const Json &input, const std::string &method, const PublicKey &publicKey,
                                      const std::optional<std::string> &stateInit)
{
    return UnsignedMessage::create(core, core.createExternalMessage(destination, abi, method, stateInit, input.dump(),
                                                                    publicKey, kExternalMessageTimeoutSeconds));
}

SignedMessage createExternalMessageWithoutSignature(IKestromCore &core, const std::string &abi,
                                                    const Address &destination, const Json &input,
                                                    const std::string &method,
                                                    const std::optional<std::string> &stateInit)
{
    return core.createExternalMessageWithoutSignature(destination, abi, method, stateInit, input.dump(),
                                                      kExternalMessageTimeoutSeconds);
}

SignedMessage createRawExternalMessage(IKestromCore &core, const std::optional<std::string> &body,
                                       const Address &destination, const std::optional<std::string> &stateInit)
{
    return core.createRawExternalMessage(destination, stateInit, body, kExternalMessageTimeoutSeconds);
}

ExpectedAddress getExpectedAddress(IKestromCore &core, const std::string &abi, const Json &initData,
                                   const std::optional<PublicKey> &publicKey, const std::string &tvc, int workchain)
{
    const auto [address, stateInit, hash] = core.getExpectedAddress(tvc, abi, workchain, publicKey, initData.dump());
    return {Address(QString::fromStdString(address)), stateInit, hash};
}

Address computeTonWalletAddress(IKestromCore &core, const PublicKey &publicKey, const WalletType &walletType,
                                int workchain)
{
    return core.computeTonWalletAddress(publicKey, walletType, workchain);
}

std::optional<walletcore::KnownPayload> parseKnownPayload(IKestromCore &core, const std::string &body)
{
    return readOptional<walletcore::KnownPayload>(core.parseKnownPayload(body));
}

std::pair<std::string, std::string> packIntoCell(IKestromCore &core, const std::string &abiVersion,
                                                 const std::vector<AbiParam> &params, const Json &tokens)
{
    return core.packIntoCell(paramsText(params), tokens.dump(), abiVersion);
}

Json unpackFromCell(IKestromCore &core, const std::string &abiVersion, bool allowPartial, const std::string &boc,
                    const std::vector<AbiParam> &params)
{
    return mapOf(core.unpackFromCell(paramsText(params), boc, allowPartial, abiVersion));
}

PublicKey extractPublicKey(IKestromCore &core, const std::string &account)
{
    return PublicKey(QString::fromStdString(core.extractPublicKey(account)));
}

std::pair<std::optional<PublicKey>, Json> unpackInitData(IKestromCore &core, const std::string &abi,
                                                         const std::string &data)
{
    const auto [key, map] = core.unpackInitData(abi, data);
    return {key ? std::optional(PublicKey(QString::fromStdString(*key))) : std::nullopt, mapOf(map)};
}

std::optional<Json> unpackContractFields(IKestromCore &core, const std::string &account, const std::string &abi)
{
    const auto answer = core.unpackContractFields(abi, account);
    if (!answer || *answer == "null")
        return std::nullopt;
    return mapOf(*answer);
}

std::optional<walletcore::FullContractState> parseFullAccountBoc(IKestromCore &core, const std::string &account)
{
    return readOptional<walletcore::FullContractState>(core.parseFullAccountBoc(account));
}

Address repackAddress(IKestromCore &core, const Address &address)
{
    return Address(QString::fromStdString(core.repackAddress(address.address().toStdString())));
}

bool validateAddress(IKestromCore &core, const Address &address)
{
    return core.checkAddress(address.address().toStdString());
}

std::optional<DecodedInput> decodeInput(IKestromCore &core, const std::string &abi, bool internal,
                                        const std::string &body, const Names &method)
{
    return readOptional<DecodedInput>(core.decodeInput(body, abi, namesText(method), internal));
}

std::optional<DecodedOutput> decodeOutput(IKestromCore &core, const std::string &abi, const std::string &body,
                                          const Names &method)
{
    return readOptional<DecodedOutput>(core.decodeOutput(body, abi, namesText(method)));
}

std::optional<DecodedEvent> decodeEvent(IKestromCore &core, const std::string &abi, const Names &event,
                                        const std::string &body)
{
    return readOptional<DecodedEvent>(core.decodeEvent(body, abi, namesText(event)));
}

std::optional<DecodedTransaction> decodeTransaction(IKestromCore &core, const std::string &abi,
                                                    const walletcore::Transaction &transaction,
                                                    const std::optional<Names> &method)
{
    return readOptional<DecodedTransaction>(core.decodeTransaction(
        transaction.toJson().dump(), abi, method ? std::optional(namesText(*method)) : std::nullopt));
}

std::vector<DecodedEvent> decodeTransactionEvents(IKestromCore &core, const std::string &abi,
                                                  const walletcore::Transaction &transaction)
{
    const std::string answer = core.decodeTransactionEvents(transaction.toJson().dump(), abi);
    return walletcore::withJsonText(answer, [](const auto &root) {
        if (!root.isArray())
            throw JsonReadError(JsonReadError::Kind::Type, "DecodedEvent list", "", "expected an array");
        std::vector<DecodedEvent> events;
        root.forEachItem([&](const auto &item) { events.push_back(DecodedEvent::fromView(item)); });
        return events;
    });
}

void updateClockOffset(IKestromCore &core, std::chrono::microseconds offset)
{
    core.updateClockOffset(std::chrono::duration_cast<std::chrono::milliseconds>(offset).count());
}

} // namespace quelt::kestrom::helpers
