// The methods that give pages the wallet core's contract tooling: local
// runs on a contract's state and the ABI and cell utilities.

#include "PageRecords.h"
#include "ProviderMethodsImpl.h"

#include <AbiHelpers.h>
#include <Boc.h>
#include <CellBuilder.h>

#include <QHash>

#include <limits>

namespace quelt::kestrom::provider {

namespace {
using page::Json;

std::string utf8(const QString &text) { return text.toStdString(); }
// A missing text reaches the page as JSON null, which keeps it distinct from an empty text.
Json textOrNull(const std::optional<std::string> &text) { return text ? Json(*text) : Json(nullptr); }

helpers::Names names(const QJsonObject &params, const char *key)
{
    // The result holds either one name or a list. "transfer" gives the single form, ["a", "b"] a
    // list, and ["a", 1] throws. A missing key is neither text nor array and ends in the last
    // error, so callers for whom the name is optional must test for it first.
    const QJsonValue value = params.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                throw ProviderError(QStringLiteral("Invalid params: \"%1\" must hold names").arg(QLatin1String(key)));
            list << item.toString();
        }
        return list;
    }
    throw ProviderError(QStringLiteral("Invalid params: \"%1\" must be a name or a list of names")
                            .arg(QLatin1String(key)));
}

std::string structureText(const QJsonObject &params)
{
    // The page's entries are parsed into AbiParam and written out again, so the core gets text in
    // the form AbiParam produces and not the page's raw JSON. No entries give "[]".
    Json list = Json::array();
    for (const AbiParam &param : page::abiParams(params, "structure"))
        list.push_back(param.toJson());
    return list.dump();
}

std::optional<std::string> abiVersion(const QJsonObject &params)
{
    // Without a version the core receives nullopt, and no default is chosen here.
    const auto version = page::optionalText(params, "abiVersion");
    return version ? std::optional(utf8(*version)) : std::nullopt;
}

// The order matters, as both parts are plain strings: first the tvc, then its hash.
Json tvcPair(const std::pair<std::string, std::string> &pair) { return Json{{"tvc", pair.first}, {"hash", pair.second}}; }

// The utilities that answer at once from the core.
Json runUtility(const QString &method, const QJsonObject &p, IKestromCore &core)
{
    // The branches are tested in turn and each one returns, so a name that matches none falls
    // through to the error at the end. Nothing here awaits; a utility that needs the network
    // belongs in utility().
    if (method == QLatin1String("getExpectedAddress")) {
        // The range is that of a signed byte, so the later cast to int cannot lose anything. A
        // missing workchain means 0.
        const auto workchain = page::optionalInteger(p, "workchain", -128, 127).value_or(0);
        const auto key = page::optionalText(p, "publicKey");
        // Without a key the address is computed with none; an absent key is not an error.
        const std::optional<PublicKey> publicKey = key ? std::optional(PublicKey(*key)) : std::nullopt;
        const auto expected = helpers::getExpectedAddress(core, utf8(page::text(p, "abi")),
                                                          page::objectOrEmpty(p, "initParams"), publicKey,
                                                          utf8(page::text(p, "tvc")), static_cast<int>(workchain));
        return Json{{"address", utf8(expected.address.address())},
                    {"stateInit", expected.stateInit},
                    {"hash", expected.stateInitHash}};
    }
    if (method == QLatin1String("unpackInitData")) {
        const auto [publicKey, data] =
            helpers::unpackInitData(core, utf8(page::text(p, "abi")), utf8(page::text(p, "data")));
        // The data may carry no public key, and the page then sees null.
        return Json{{"publicKey", publicKey ? Json(utf8(publicKey->publicKey())) : Json(nullptr)},
                    {"initParams", data}};
    }
    if (method == QLatin1String("getBocHash"))
        return Json{{"hash", core.getBocHash(utf8(page::text(p, "boc")))}};
    if (method == QLatin1String("packIntoCell")) {
        // A missing "data" is packed as an empty object. The core takes both the structure and the
        // values as JSON text, hence the dump.
        const auto [boc, hash] = core.packIntoCell(structureText(p), page::objectOrEmpty(p, "data").dump(), abiVersion(p));
        return Json{{"boc", boc}, {"hash", hash}};
    }
    if (method == QLatin1String("unpackFromCell")) {
        // Off unless the page asks for it.
        const bool allowPartial = page::optionalBool(p, "allowPartial").value_or(false);
        const std::string data =
            core.unpackFromCell(structureText(p), utf8(page::text(p, "boc")), allowPartial, abiVersion(p));
        // The core answers with JSON text. Parsing it gives the page an object; passing it on as
        // it is would give a quoted string.
        return Json{{"data", Json::parse(data)}};
    }
    if (method == QLatin1String("extractPublicKey"))
        return Json{{"publicKey", utf8(helpers::extractPublicKey(core, utf8(page::text(p, "boc"))).publicKey())}};
    if (method == QLatin1String("codeToTvc"))
        return tvcPair(core.codeToTvc(utf8(page::text(p, "code"))));
    if (method == QLatin1String("mergeTvc"))
        return tvcPair(core.mergeTvc(utf8(page::text(p, "code")), utf8(page::text(p, "data"))));
    if (method == QLatin1String("splitTvc")) {
        // The core returns the data first and the code second. Either may be missing and then
        // becomes null.
        const auto [data, code] = core.splitTvc(utf8(page::text(p, "tvc")));
        return Json{{"data", textOrNull(data)}, {"code", textOrNull(code)}};
    }
    if (method == QLatin1String("setCodeSalt")) {
        const auto [code, hash] = core.setCodeSalt(utf8(page::text(p, "code")), utf8(page::text(p, "salt")));
        return Json{{"code", code}, {"hash", hash}};
    }
    if (method == QLatin1String("getCodeSalt"))
        return Json{{"salt", textOrNull(core.getCodeSalt(utf8(page::text(p, "code"))))}};
    if (method == QLatin1String("encodeInternalInput")) {
        // The params object itself is the function call here, not a nested "payload" as in the
        // send methods.
        const FunctionCall call = page::functionCall(QJsonValue(p), "params");
        return Json{{"boc", helpers::encodeInternalInput(core, utf8(call.abi), call.params, utf8(call.method))}};
    }
    if (method == QLatin1String("decodeInput")) {
        // A body is decoded as that of an external message unless the page says it is internal.
        const bool internal = page::optionalBool(p, "internal").value_or(false);
        const auto decoded = helpers::decodeInput(core, utf8(page::text(p, "abi")), internal,
                                                  utf8(page::text(p, "body")), names(p, "method"));
        // A body that matches none of the names gives null, not an error, so a page can try
        // several ABIs in turn.
        return decoded ? decoded->toJson() : Json(nullptr);
    }
    if (method == QLatin1String("decodeOutput")) {
        const auto decoded =
            helpers::decodeOutput(core, utf8(page::text(p, "abi")), utf8(page::text(p, "body")), names(p, "method"));
        return decoded ? decoded->toJson() : Json(nullptr);
    }
    if (method == QLatin1String("decodeEvent")) {
        // Takes its names from "event", not "method", and the helper wants them before the body,
        // the reverse of decodeOutput.
        const auto decoded =
            helpers::decodeEvent(core, utf8(page::text(p, "abi")), names(p, "event"), utf8(page::text(p, "body")));
        return decoded ? decoded->toJson() : Json(nullptr);
    }
    if (method == QLatin1String("decodeTransaction")) {
        const QJsonValue methodValue = p.value(QStringLiteral("method"));
        std::optional<helpers::Names> which;
        // The method is optional here, while names() throws on a missing value, so it is called
        // only when there is one. Otherwise the helper receives nullopt.
        if (!methodValue.isNull() && !methodValue.isUndefined())
            which = names(p, "method");
        const auto decoded =
            helpers::decodeTransaction(core, utf8(page::text(p, "abi")), page::transaction(p, "transaction"), which);
        return decoded ? decoded->toJson() : Json(nullptr);
    }
    if (method == QLatin1String("decodeTransactionEvents")) {
        // Starts as an array, so a transaction without matching events gives an empty list and not
        // null.
        Json events = Json::array();
        for (const auto &event :
             helpers::decodeTransactionEvents(core, utf8(page::text(p, "abi")), page::transaction(p, "transaction")))
            events.push_back(event.toJson());
        return Json{{"events", std::move(events)}};
    }
    // Reached by a method name that none of the branches above knows.
    throw ProviderError(QStringLiteral("Method not found: %1").arg(method));
}

// The state a local run uses: the page's own cached state, unchanged, or
// else the network's.
QCoro::Task<std::optional<walletcore::FullContractState>> runState(std::shared_ptr<ProviderCall> call,
                                                                   walletcore::Address address)
{
    // A state from the page ends the work here without a network request. Otherwise an empty
    // result from the network means that no account was found, which the callers turn into their
    // own error.
    auto cached = page::optionalFullContractState(call->params, "cachedState");
    if (cached)
        co_return cached;
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.fullContractState(std::move(strategy), std::move(address));
    co_return co_await std::move(reading);
}

// The bag of cells of an account that does not exist.
std::string noAccount()
{
    // A lone zero bit is how the block format writes an absent account. executeLocal uses it so
    // that a message can also be run against an address with no account yet.
    walletcore::CellBuilder none;
    none.storeBit(false);
    return walletcore::Boc::toBase64(none.build());
}

BigInt decimal(const QString &text, const char *key)
{
    // The key is used for the error text alone, so callers may pass a dotted path such as
    // "messageHeader.amount" to show the page where the bad value sits.
    const auto value = BigInt::parse(text.toStdString());
    if (!value)
        throw ProviderError(QStringLiteral("Invalid params: \"%1\" must be a decimal number").arg(QLatin1String(key)));
    return *value;
}

QJsonValue executionResult(const ExecutionOutput &result)
{
    // A run may end with a code and no output; the page then gets null beside the code.
    Json output = nullptr;
    if (result.output)
        output = *result.output;
    return page::toPage(Json{{"output", std::move(output)}, {"code", result.code}});
}

template <typename T>
std::function<void()> noPassword(Completer<T> completer)
{
    // Fails the approval that is being awaited, which makes executeLocal throw in place of waiting
    // on.
    return [completer]() mutable { completer.fail(ApprovalsHandleException(QStringLiteral("No password"))); };
}
} // namespace

QCoro::Task<QJsonValue> utility(std::shared_ptr<ProviderCall> call)
{
    IInpageWallet &wallet = call->services().wallet;
    // This one method may need the network and has to be awaited, so it is handled here; the
    // others go to runUtility and are answered at once.
    if (call->method == QLatin1String("getContractFields")) {
        // "allowPartial" is read and not used: the core decodes what it can.
        (void)page::optionalBool(call->params, "allowPartial");
        walletcore::Address address = page::address(call->params, "address");
        QString abi = page::text(call->params, "abi");
        // Passed on even when empty; the wallet then has just the address and the network to go
        // by.
        auto cached = page::optionalFullContractState(call->params, "cachedState");
        SharedStrategy strategy = currentNetwork(wallet);
        auto reading = wallet.contractFields(std::move(strategy), std::move(address), std::move(cached), std::move(abi));
        const auto [fields, state] = co_await std::move(reading);
        Json fieldsJson = nullptr;
        // The fields arrive as JSON text and are parsed so that the page gets an object. No fields
        // give null.
        if (fields)
            fieldsJson = Json::parse(fields->toStdString());
        // The state is returned with the fields, and a page can hand it back as "cachedState" in a
        // later call.
        co_return page::toPage(
            Json{{"fields", std::move(fieldsJson)}, {"state", page::optionalFullContractState(state)}});
    }
    co_return page::toPage(runUtility(call->method, call->params, wallet.core()));
}

QCoro::Task<QJsonValue> runLocal(std::shared_ptr<ProviderCall> call)
{
    // The page's own text is kept beside the parsed address so that the error names the account as
    // the page wrote it.
    const QString addressText = page::text(call->params, "address");
    const walletcore::Address address = page::address(call->params, "address");
    const FunctionCall function = page::functionCall(call->params.value(QStringLiteral("functionCall")), "functionCall");
    const bool responsible = page::optionalBool(call->params, "responsible").value_or(false);
    // The parameters above are read first, so most bad input fails before a request goes out.
    auto reading = runState(call, address);
    const auto state = co_await std::move(reading);
    // Two cases are kept apart: no state at all, and a state that is not deployed or has no last
    // transaction. The contract's code is run only when both tests pass.
    if (!state)
        throw ProviderError(QStringLiteral("Account with address %1 not found").arg(addressText));
    if (!state->isDeployed || !state->lastTransactionId)
        throw ApprovalsHandleException(QStringLiteral("Account is not deployed"));
    IInpageWallet &wallet = call->services().wallet;
    auto computing = signatureIdFor(wallet, call->params.value(QStringLiteral("withSignatureId")));
    const std::optional<std::int32_t> signatureId = co_await std::move(computing);
    // The wallet gives a 32-bit id and the helper takes a 64-bit one, so the value is widened. No
    // id stays no id and does not become 0.
    std::optional<std::int64_t> id;
    if (signatureId)
        id = *signatureId;
    // Runs on the state's boc inside the core, so nothing is sent to the network and no approval
    // is needed.
    auto running = helpers::runLocal(wallet.core(), state->boc.toStdString(), function.abi.toStdString(),
                                     function.params, function.method.toStdString(), responsible, id);
    const ExecutionOutput result = co_await std::move(running);
    co_return executionResult(result);
}

QCoro::Task<QJsonValue> runGetter(std::shared_ptr<ProviderCall> call)
{
    const QString addressText = page::text(call->params, "address");
    const walletcore::Address address = page::address(call->params, "address");
    const QJsonValue getterValue = call->params.value(QStringLiteral("getterCall"));
    // toObject() gives an empty object for any other type, so without this test the page would be
    // told about a missing "abi" and not about the wrong "getterCall".
    if (!getterValue.isObject())
        throw ProviderError(QStringLiteral("Invalid params: \"getterCall\" must be an object"));
    const QJsonObject getter = getterValue.toObject();
    const QString abi = page::text(getter, "abi");
    const QString name = page::text(getter, "getter");
    const Json params = page::objectOrEmpty(getter, "params");
    auto reading = runState(call, address);
    // From here on this follows runLocal: the same choice of state, the same deployment test and
    // the same handling of the signature id.
    const auto state = co_await std::move(reading);
    if (!state)
        throw ProviderError(QStringLiteral("Account not found: [%1]").arg(addressText));
    if (!state->isDeployed || !state->lastTransactionId)
        throw ApprovalsHandleException(QStringLiteral("Account not deployed"));
    IInpageWallet &wallet = call->services().wallet;
    auto computing = signatureIdFor(wallet, call->params.value(QStringLiteral("withSignatureId")));
    const std::optional<std::int32_t> signatureId = co_await std::move(computing);
    std::optional<std::int64_t> id;
    if (signatureId)
        id = *signatureId;
    auto running =
        helpers::runGetter(wallet.core(), state->boc.toStdString(), abi.toStdString(), params, name.toStdString(), id);
    const ExecutionOutput result = co_await std::move(running);
    co_return executionResult(result);
}

// Runs a message against an account without sending it. The message is built first, in a way that
// depends on the header's type, then the account and the chain configuration are read, and the
// core executes one on the other and returns the new state.
QCoro::Task<QJsonValue> executeLocal(std::shared_ptr<ProviderCall> call)
{
    const walletcore::Address pageAddress = page::address(call->params, "address");
    IInpageWallet &wallet = call->services().wallet;
    IKestromCore &core = wallet.core();
    const walletcore::Address address = helpers::repackAddress(core, pageAddress);
    // A missing header becomes an empty object, whose type is an empty text, and so ends in the
    // "Unknown message type" error below.
    const QJsonObject header = call->params.value(QStringLiteral("messageHeader")).toObject();
    const QString type = header.value(QStringLiteral("type")).toString();
    const auto stateInitText = page::optionalText(call->params, "stateInit");
    std::optional<std::string> stateInit;
    if (stateInitText)
        stateInit = stateInitText->toStdString();
    const QJsonValue payloadValue = call->params.value(QStringLiteral("payload"));
    // At most one of these two is set: a function call from an object, or a ready body from a
    // text. With no payload both stay empty.
    std::optional<FunctionCall> function;
    std::optional<std::string> body;
    if (payloadValue.isObject())
        function = page::functionCall(payloadValue, "payload");
    else if (payloadValue.isString())
        body = payloadValue.toString().toStdString();
    else if (!payloadValue.isNull() && !payloadValue.isUndefined())
        throw ProviderError(QStringLiteral("Invalid params: \"payload\" must be a text or a function call"));
    const QJsonValue executorValue = call->params.value(QStringLiteral("executorParams"));
    // Missing executor parameters become an empty object, so the signature is checked and the
    // balance is not overridden.
    const QJsonObject executor = executorValue.toObject();
    const bool disableSignatureCheck = page::optionalBool(executor, "disableSignatureCheck").value_or(false);
    std::optional<BigInt> overrideBalance;
    if (const auto balance = page::optionalText(executor, "overrideBalance"))
        overrideBalance = decimal(*balance, "executorParams.overrideBalance");

    SignedMessage message;
    if (type == QLatin1String("external")) {
        // Without a function there is no ABI to encode or sign with, so the body goes into the
        // message as the page gave it.
        if (!function) {
            message = helpers::createRawExternalMessage(core, body, address, stateInit);
        } else if (page::optionalBool(header, "withoutSignature").value_or(false)) {
            message = helpers::createExternalMessageWithoutSignature(core, function->abi.toStdString(), address,
                                                                     function->params, function->method.toStdString());
        } else {
            const PublicKey publicKey(page::text(header, "publicKey"));
            // The permission is needed even when the signature will be a fake one, because the
            // test comes before that choice.
            const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, publicKey);
            UnsignedMessage unsignedMessage =
                helpers::createExternalMessage(core, function->abi.toStdString(), address, function->params,
                                               function->method.toStdString(), publicKey, stateInit);
            if (disableSignatureCheck) {
                message = unsignedMessage.signFake();
            } else {
                // Asked right before the approval, so that a call which is no longer current does
                // not bring up a request.
                if (!call->current())
                    throw ApprovalsHandleException(QStringLiteral("No password"));
                auto completer = call->services().approvals.callContractMethod(
                    granted.address, call->requireOrigin(), *function, publicKey, address, true);
                auto refusing = noPassword(completer);
                auto waiting = awaitApproval(call, completer, std::move(refusing));
                walletcore::keystore::SignInputAuth auth = co_await std::move(waiting);
                // The id is awaited before the timeout is refreshed, so that waiting for it does
                // not eat into the new expiry.
                auto computing = wallet.signatureId(currentNetwork(wallet));
                const std::optional<std::int32_t> signatureId = co_await std::move(computing);
                unsignedMessage.refreshTimeout();
                // Must follow refreshTimeout, as the signature has to fit the message as it stands
                // now. The hex text is turned into the raw bytes the wallet signs.
                QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(unsignedMessage.hash()));
                auto signing = wallet.sign(std::move(hash), publicKey, std::move(auth), signatureId);
                const QString signature = co_await std::move(signing);
                message = unsignedMessage.sign(signature.toStdString());
            }
            // The unsigned message is released when it leaves this scope,
            // whatever the outcome.
        }
    } else if (type == QLatin1String("internal")) {
        const walletcore::Address sender = page::address(header, "sender");
        const QString amountText = page::text(header, "amount");
        const BigInt amount = decimal(amountText, "messageHeader.amount");
        const QJsonValue bounce = header.value(QStringLiteral("bounce"));
        // Here the flag is required: a missing one fails this test, whereas the optional flags
        // elsewhere in this method fall back to a default.
        if (!bounce.isBool())
            throw ProviderError(QStringLiteral("Invalid params: \"messageHeader.bounce\" must be a boolean"));
        const std::optional<bool> bounced = page::optionalBool(header, "bounced");
        // A function call replaces the body, which is empty in that case anyway. With neither, the
        // message is encoded without a body.
        std::optional<std::string> internalBody = body;
        if (function)
            internalBody = helpers::encodeInternalInput(core, function->abi.toStdString(), function->params,
                                                        function->method.toStdString());
        const std::string boc = helpers::encodeInternalMessage(core, amount, bounce.toBool(), address, internalBody,
                                                               bounced, sender, stateInit);
        // An internal message carries no signature, and the boc is the one part of the message
        // that the execution below reads.
        message.boc = boc;
    } else {
        throw ApprovalsHandleException(QStringLiteral("Unknown message type"));
    }

    // One strategy serves both reads, so the account and the configuration come from the same
    // network. It is passed by copy the first time because the second read needs it as well.
    SharedStrategy strategy = currentNetwork(wallet);
    auto readingState = wallet.fullContractState(strategy, address);
    // Read after the approval, so the run uses the account as it is then and not as it was before
    // the user answered.
    const auto state = co_await std::move(readingState);
    auto readingConfig = wallet.blockchainConfig(strategy);
    const walletcore::BlockchainConfig config = co_await std::move(readingConfig);
    std::string account;
    if (state)
        account = state->boc.toStdString();
    else
        account = noAccount();
    // The account, the configuration, the global id and the network time are all handed in, so the
    // core needs no network access of its own.
    auto executing = helpers::executeLocal(core, account, config.config.toStdString(), disableSignatureCheck,
                                           config.globalId, message.boc, overrideBalance, wallet.networkTime());
    const auto [newAccount, transaction] = co_await std::move(executing);
    const auto newState = helpers::parseFullAccountBoc(core, newAccount);
    Json output = nullptr;
    // With a raw body or none there is no ABI to decode by, and the output stays null, as it does
    // when the transaction does not decode to anything.
    if (function) {
        const auto decoded = helpers::decodeTransaction(core, function->abi.toStdString(), transaction);
        if (decoded)
            output = decoded->output;
    }
    co_return page::toPage(Json{{"transaction", page::transaction(transaction)},
                                {"newState", page::optionalFullContractState(newState)},
                                {"output", std::move(output)}});
}

} // namespace quelt::kestrom::provider
