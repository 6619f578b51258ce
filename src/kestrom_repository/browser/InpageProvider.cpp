/*
 * Runs the calls a web page makes to its wallet provider. InpageProvider::call() ties a request to
 * its document's origin and generation, then runCall() looks the method up, validates the
 * parameters, checks the page's permissions and awaits the handler, in that order. Calls share the
 * provider's State through a shared pointer, so a suspended one can finish after the provider is
 * gone. Loading a new document raises the generation and refuses the open requests of older ones;
 * closing refuses them all. Failures travel as exceptions, and pageErrorText() turns them into
 * text.
 */
#include "InpageProvider.h"
#include "ProviderMethodsImpl.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QStringList>

#include <cmath>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcProvider, "quelt.wallet.browser.InpageProvider")

const char *typeName(ParamType type)
{
    switch (type) {
    case ParamType::string:
        return "a string";
    case ParamType::number:
        return "a number";
    case ParamType::integer:
        return "an integer";
    case ParamType::boolean:
        return "a boolean";
    case ParamType::object:
        return "an object";
    case ParamType::array:
        return "an array";
    case ParamType::unchecked:
        break;
    }
    return "a value";
}

bool hasType(const QJsonValue &value, ParamType type)
{
    switch (type) {
    case ParamType::unchecked:
        return true;
    case ParamType::string:
        return value.isString();
    case ParamType::number:
        return value.isDouble();
    case ParamType::integer: {
        if (!value.isDouble())
            return false;
        const double number = value.toDouble();
        // Integers a JSON number carries exactly.
        return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 9007199254740991.0;
    }
    case ParamType::boolean:
        return value.isBool();
    case ParamType::object:
        return value.isObject();
    case ParamType::array:
        return value.isArray();
    }
    return false;
}

// Checks the parameters in table order and throws on the first that fails. Null counts as missing,
// so an optional parameter may be sent as null and a required one may not. Keys the table does not
// list are ignored.
void validate(const ProviderMethod &method, const QJsonObject &params)
{
    for (const auto &param : method.params) {
        const QJsonValue value = params.value(QLatin1String(param.name));
        if (value.isUndefined() || value.isNull()) {
            if (!param.optional)
                throw ProviderError(QStringLiteral("Invalid params: \"%1\" is missing").arg(QLatin1String(param.name)));
            continue;
        }
        // An unchecked parameter gets past this test with any type, but it still had to be present
        // unless optional.
        if (!hasType(value, param.type))
            throw ProviderError(QStringLiteral("Invalid params: \"%1\" must be %2")
                                    .arg(QLatin1String(param.name), QLatin1String(typeName(param.type))));
    }
}

// The text at a dotted key path; none when a step is missing or null.
std::optional<QString> textAt(const QJsonObject &params, const char *path)
{
    const QStringList steps = QString::fromLatin1(path).split(QLatin1Char('.'));
    QJsonValue value = params;
    for (const QString &step : steps) {
        // A step into something that is not an object counts as missing, but a final value of the
        // wrong type throws. For the path "a.b", {"a": 1} gives none and {"a": {"b": 1}} is an
        // error.
        if (!value.isObject())
            return std::nullopt;
        value = value.toObject().value(step);
    }
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ProviderError(QStringLiteral("Invalid params: \"%1\" must be a string").arg(QLatin1String(path)));
    return value.toString();
}

// Applies the permission rule the method table names. Refusals leave as exceptions, so a plain
// return means the handler may run. The parameters must have been validated already.
void runCheck(const ProviderMethod &method, const ProviderCall &call)
{
    switch (method.check) {
    case ProviderCheck::none:
        return;
    case ProviderCheck::basic:
        checkBasicPermission(call);
        return;
    case ProviderCheck::accountNeither:
        // The method checks itself: it needs the grant it reads.
        return;
    case ProviderCheck::accountByAddress: {
        // Without text at the target no address is compared, but the page still needs an account
        // grant to pass.
        const auto text = textAt(call.params, method.target);
        checkAccountInteractionPermission(
            call, text ? std::optional<walletcore::Address>(walletcore::Address(*text)) : std::nullopt,
            std::nullopt);
        return;
    }
    case ProviderCheck::accountByPublicKey: {
        const auto text = textAt(call.params, method.target);
        checkAccountInteractionPermission(
            call, std::nullopt,
            text ? std::optional<walletcore::PublicKey>(walletcore::PublicKey(*text)) : std::nullopt);
        return;
    }
    case ProviderCheck::executeLocal: {
        // A missing or malformed header becomes an empty object, whose type is not "external", so
        // it takes the early return below.
        const QJsonObject header = call.params.value(QStringLiteral("messageHeader")).toObject();
        // Only an external message that is to be signed needs the account grant. {"type":
        // "external"} is checked; adding "withoutSignature": true skips the check. A value that is
        // not a boolean reads as false, so the check stays on.
        const bool signedExternal = header.value(QStringLiteral("type")).toString() == QLatin1String("external") &&
                                    header.value(QStringLiteral("withoutSignature")).toBool(false) != true;
        if (!signedExternal)
            return;
        const auto text = textAt(call.params, method.target);
        checkAccountInteractionPermission(
            call, std::nullopt,
            text ? std::optional<walletcore::PublicKey>(walletcore::PublicKey(*text)) : std::nullopt);
        return;
    }
    }
}

QString keyNames(const QJsonObject &params)
{
    return QLatin1Char('[') + params.keys().join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Takes the call and its parameters by value, since both must survive the handler's suspensions in
// the coroutine frame.
QCoro::Task<QJsonValue> runCall(std::shared_ptr<ProviderCall> call, QJsonValue rawParams)
{
    // Only the names: values may be data to sign, encrypt or decrypt.
    qCDebug(lcProvider).noquote() << "method:" << call->method << ", params:"
                                  << (rawParams.isObject() ? keyNames(rawParams.toObject()) : QStringLiteral("none"));
    try {
        const ProviderMethod *method = findProviderMethod(call->method);
        if (!method)
            throw ProviderError(QStringLiteral("Method not found: %1").arg(call->method));
        // Absent or null parameters are accepted and become an empty object, so a method without
        // required parameters can be called bare.
        if (!rawParams.isObject() && !rawParams.isNull() && !rawParams.isUndefined())
            throw ProviderError(QStringLiteral("Invalid params: an object is expected"));
        call->params = rawParams.toObject();
        validate(*method, call->params);
        runCheck(*method, *call);
        // Tested after validation and permissions, so a page that fails those gets their error
        // rather than this one.
        if (!method->handler)
            throw ProviderError(QStringLiteral("not available"));
        QJsonValue result = co_await method->handler(call);
        co_return result;
    } catch (const ApprovalsHandleException &refusal) {
        qCCritical(lcProvider).noquote() << call->method << refusal.message();
        throw;
    } catch (const std::exception &error) {
        qCCritical(lcProvider).noquote() << call->method << QString::fromUtf8(error.what());
        throw;
    }
}

} // namespace

QString pageErrorText(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const ApprovalsHandleException &refusal) {
        text = refusal.message();
    } catch (const std::exception &other) {
        text = QString::fromUtf8(other.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    // The prefix is 11 characters long, the count removed below. "Exception: refused" becomes
    // "refused"; a second prefix would stay.
    if (text.startsWith(QLatin1String("Exception: ")))
        text.remove(0, 11);
    return text;
}

// Refuses every open request, or just those whose generation differs from the current one. With
// generation 4 loaded, a request opened under 3 is refused and one opened under 4 stays.
void InpageProvider::State::refuseOpen(bool all)
{
    // Refusing resumes the waiting call, which erases its entry: work on a copy.
    std::vector<std::function<void()>> refusals;
    for (const auto &[id, open] : this->open)
        if (all || open.generation != generation)
            refusals.push_back(open.refuse);
    for (const auto &refusal : refusals)
        refusal();
}

// The reference points into the call, so use it only while the call is alive.
const QString &ProviderCall::requireOrigin() const
{
    if (!origin)
        throw ProviderError(QStringLiteral("The page has no address yet"));
    return *origin;
}

// Returns the origin's grants or throws. A call without an origin is treated like one with no
// stored permissions.
Permissions checkBasicPermission(const ProviderCall &call)
{
    const auto permissions =
        call.origin ? call.services().permissions.getPermissionsForOrigin(*call.origin) : std::nullopt;
    if (!permissions)
        throw ApprovalsHandleException(QStringLiteral("Permissions Not Granted"));
    if (permissions->basic != true)
        throw ApprovalsHandleException(QStringLiteral("Basic interaction not permitted"));
    return *permissions;
}

// Demands the basic grant, then an account grant, then a match with whichever of address and key
// is given. With neither given, it returns the granted account without comparing anything, which
// lets a method read its own grant.
AccountInteraction checkAccountInteractionPermission(const ProviderCall &call,
                                                     const std::optional<walletcore::Address> &account,
                                                     const std::optional<walletcore::PublicKey> &publicKey)
{
    const auto permissions =
        call.origin ? call.services().permissions.getPermissionsForOrigin(*call.origin) : std::nullopt;
    if (!permissions)
        throw ApprovalsHandleException(QStringLiteral("Permissions not granted"));
    if (permissions->basic != true)
        throw ApprovalsHandleException(QStringLiteral("Basic interaction not permitted"));
    if (!permissions->accountInteraction)
        throw ApprovalsHandleException(QStringLiteral("Account interaction not permitted"));
    const AccountInteraction &granted = *permissions->accountInteraction;
    if (account && !(*account == granted.address))
        throw ApprovalsHandleException(QStringLiteral("Specified account interaction not permitted"));
    if (publicKey && publicKey->publicKey() != granted.publicKey.publicKey())
        throw ApprovalsHandleException(QStringLiteral("Specified signer is not permitted"));
    // Returned by value: the reference points into a local that ends with this function.
    return granted;
}

InpageProvider::InpageProvider(Services services, QString tabId)
    : m_state(std::make_shared<State>(services, std::move(tabId)))
{
}

// Refuses requests still waiting, so their calls do not hang once the provider is gone.
InpageProvider::~InpageProvider() { close(); }

const QString &InpageProvider::tabId() const { return m_state->tabId; }

void InpageProvider::documentStarted(const QUrl &url)
{
    m_state->url = url;
    // The generation must rise before refuseOpen(), which tells old requests by their mismatch.
    // Going from 3 to 4 makes every request opened under 3 stale.
    ++m_state->generation;
    m_state->refuseOpen(false);
}

void InpageProvider::close()
{
    if (m_state->closed)
        return;
    // The flag is set and the notifier dropped before the refusals, because refusing resumes
    // waiting calls at once and they must already find the provider closed. The flag also makes a
    // second close() do nothing.
    m_state->closed = true;
    m_state->notifier = nullptr;
    m_state->refuseOpen(true);
}

void InpageProvider::setNotifier(Notifier notifier) { m_state->notifier = std::move(notifier); }

QCoro::Task<QJsonValue> InpageProvider::call(QString method, QJsonValue params, QUrl document)
{
    auto call = std::make_shared<ProviderCall>();
    // The call shares the state rather than pointing to the provider, which may be destroyed while
    // a handler waits.
    call->state = m_state;
    call->method = std::move(method);
    call->originUrl = document;
    call->origin = normalizedOrigin(document);
    call->generation = m_state->generation;
    // A call sent by a document of another site than the one now loaded
    // arrived late: it may read, but any request it raises is refused.
    if (!m_state->url.isEmpty() && call->origin != normalizedOrigin(m_state->url))
        call->generation = m_state->generation - 1;
    return runCall(std::move(call), std::move(params));
}

QCoro::Task<std::optional<std::int32_t>> InpageProvider::computeSignatureId(QJsonValue withSignatureId)
{
    // Copying the pointer into the coroutine frame keeps the state alive after this provider is
    // destroyed.
    auto state = m_state;
    co_return co_await provider::signatureIdFor(state->services.wallet, std::move(withSignatureId));
}

namespace provider {
// For callers that cannot go on without a network: the result is never null.
SharedStrategy currentNetwork(IInpageWallet &wallet)
{
    auto strategy = wallet.currentStrategy();
    if (!strategy)
        throw ProviderError(QStringLiteral("No network is selected yet"));
    return strategy;
}

// Maps the page's value to a signature id: true asks the selected network, a number is used as the
// id itself, and anything else, such as false, null or a string, gives none.
QCoro::Task<std::optional<std::int32_t>> signatureIdFor(IInpageWallet &wallet, QJsonValue withSignatureId)
{
    if (withSignatureId.isBool() && withSignatureId.toBool()) {
        auto strategy = wallet.currentStrategy();
        co_return co_await wallet.signatureId(std::move(strategy));
    }
    if (withSignatureId.isDouble()) {
        const double number = withSignatureId.toDouble();
        // The range is tested before the cast, because converting a double outside int32 is
        // undefined behaviour in C++. So 42 passes, while 1.5 and 2147483648 throw.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -2147483648.0 &&
            number <= 2147483647.0)
            co_return static_cast<std::int32_t>(number);
        throw ProviderError(QStringLiteral("Invalid params: \"withSignatureId\" is out of range"));
    }
    co_return std::nullopt;
}
} // namespace provider

} // namespace quelt::kestrom
