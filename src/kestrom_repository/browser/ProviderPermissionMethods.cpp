// The methods through which a page learns and changes what it may do, the
// network it runs on, and the tokens of an account.

#include "ProviderMethodsImpl.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <cmath>

namespace quelt::kestrom::provider {

namespace {
Q_LOGGING_CATEGORY(lcMethods, "quelt.wallet.browser.InpageProvider")

const QString kVersion = QStringLiteral("0.3.36");
// The same version as kVersion in one number: 0.3.36 gives 3 * 1000 + 36 = 3036. Both are written
// by hand and getProviderState sends both, so they must change together.
constexpr int kNumericVersion = 3036;

// The event wraps the permissions in an object, while requestPermissions and changeAccount return
// the bare form as their answer.
QJsonObject permissionsChangedParams(const QJsonObject &form)
{
    return QJsonObject{{QStringLiteral("permissions"), form}};
}

// Turns a missing network into a ProviderError, so callers can use the result without a test. They
// keep it in a local across their co_awaits and so go on with the same strategy if the wallet's
// current one changes meanwhile.
SharedStrategy requireStrategy(IInpageWallet &wallet)
{
    auto strategy = wallet.currentStrategy();
    if (!strategy)
        throw ProviderError(QStringLiteral("No network is selected yet"));
    return strategy;
}
// A call of a document that is no longer the tab's raises no sheet.
void refuseIfReplaced(const ProviderCall &call)
{
    // A call from generation 4 fails here once the tab is at generation 5, or when the tab is
    // closed. awaitApproval tests the same thing, but by then the approval has already been
    // requested, so this must run before the request.
    if (!call.current())
        throw ApprovalsHandleException(QStringLiteral("Not granted"));
}

// Plain functions, so no closure is made inside a coroutine body.
template <typename T>
std::function<void()> refusal(Completer<T> completer, const char *text)
{
    // The text is copied into a QString and the completer is captured by value, so the closure
    // stays usable after this function has returned. It sits in the state's open list until the
    // answer arrives.
    return [completer, message = QString::fromLatin1(text)]() mutable {
        completer.fail(ApprovalsHandleException(message));
    };
}
// Ends the wait with a default value where refusal ends it with an exception. changeNetwork and
// addNetwork use it, so that a closed or replaced page gets a null network as its answer, not an
// error.
template <typename T>
std::function<void()> emptyAnswer(Completer<T> completer)
{
    return [completer]() mutable { completer.complete(T{}); };
}
} // namespace

QCoro::Task<void> notify(std::shared_ptr<ProviderCall> call, QString method, QJsonObject params)
{
    // With no notifier, or for a document that has been replaced, the event is dropped silently
    // and the calling method still finishes normally.
    if (!call->state->notifier || !call->current())
        co_return;
    // The copy lives in the coroutine frame, so the function stays alive during the wait even if
    // the state's notifier is replaced or cleared.
    auto notifier = call->state->notifier;
    co_await notifier(std::move(method), std::move(params));
}

QCoro::Task<QJsonValue> getProviderState(std::shared_ptr<ProviderCall> call)
{
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = requireStrategy(wallet);
    const QString group = wallet.connectionGroup(strategy);
    // A document without an origin has nothing stored under its name. It still gets a full answer,
    // with the form for no permissions.
    const auto permissions =
        call->origin ? call->services().permissions.getPermissionsForOrigin(*call->origin) : std::nullopt;
    QJsonObject subscriptions;
    // A flag that was never set is reported as false, so the page sees both keys for each address.
    for (const auto &[address, flags] : wallet.tabSubscriptions(call->state->tabId)) {
        subscriptions.insert(address.address(),
                             QJsonObject{{QStringLiteral("state"), flags.contractState.value_or(false)},
                                         {QStringLiteral("transactions"), flags.transactions.value_or(false)}});
    }
    // The one suspension in this method. The group, permissions and subscriptions were read before
    // it, and the id is asked of the same strategy the group came from, so the two describe one
    // network.
    const std::int32_t networkId = co_await wallet.networkId(strategy);
    co_return QJsonObject{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("numericVersion"), kNumericVersion},
        {QStringLiteral("selectedConnection"), group},
        {QStringLiteral("networkId"), networkId},
        {QStringLiteral("supportedPermissions"),
         QJsonArray{QStringLiteral("basic"), QStringLiteral("accountInteraction")}},
        {QStringLiteral("permissions"), pageForm(permissions)},
        {QStringLiteral("subscriptions"), subscriptions},
    };
}

QCoro::Task<QJsonValue> requestPermissions(std::shared_ptr<ProviderCall> call)
{
    QList<Permission> requested;
    // The whole list is checked before anything is looked up or asked, so one bad name rejects the
    // request. Duplicates collapse: ["basic", "basic"] asks for basic once. A value that is not an
    // array reads as an empty list.
    for (const QJsonValue &name : call->params.value(QStringLiteral("permissions")).toArray()) {
        const auto permission = name.isString() ? permissionFromName(name.toString()) : std::nullopt;
        if (!permission)
            throw ProviderError(QStringLiteral("Invalid permission: %1")
                                    .arg(name.isString() ? name.toString() : QStringLiteral("not a name")));
        if (!requested.contains(*permission))
            requested.append(*permission);
    }
    const QString origin = call->requireOrigin();
    const auto stored = call->services().permissions.getPermissionsForOrigin(origin);
    // An origin with nothing stored is asked even when the requested list is empty.
    bool ask = !stored;
    if (stored) {
        // Only an unset basic counts as missing; a stored false is an answer and is not asked
        // again. With basic stored and both requested, accountMissing is true and the user is
        // asked about the whole list, not just the missing part.
        const bool basicMissing = requested.contains(Permission::basic) && !stored->basic.has_value();
        const bool accountMissing =
            requested.contains(Permission::accountInteraction) && !stored->accountInteraction.has_value();
        ask = basicMissing || accountMissing;
    }
    Permissions granted = stored.value_or(Permissions{});
    if (ask) {
        refuseIfReplaced(*call);
        auto completer = call->services().approvals.requestPermissions(origin, requested);
        auto refusing = refusal(completer, "Not granted");
        auto waiting = awaitApproval(call, completer, std::move(refusing));
        // A refusal arrives as an exception and leaves the method here, so no event is sent for
        // it.
        granted = co_await std::move(waiting);
    }
    const QJsonObject form = pageForm(granted);
    // Sent even when the stored permissions sufficed and nobody was asked, and awaited before the
    // answer is returned.
    auto pushing = notify(call, QStringLiteral("permissionsChanged"), permissionsChangedParams(form));
    co_await std::move(pushing);
    co_return form;
}

QCoro::Task<QJsonValue> changeAccount(std::shared_ptr<ProviderCall> call)
{
    const auto stored =
        call->origin ? call->services().permissions.getPermissionsForOrigin(*call->origin) : std::nullopt;
    // With neither an address nor a key given, no particular account is tested. The interaction
    // returned supplies the address that is handed to the approval as the present account.
    const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, std::nullopt);
    QList<Permission> list;
    // Stricter than the test in requestPermissions: a stored false leaves basic out of the list,
    // while accountInteraction is listed whenever it is present.
    if (stored && stored->basic == true)
        list.append(Permission::basic);
    if (stored && stored->accountInteraction)
        list.append(Permission::accountInteraction);
    refuseIfReplaced(*call);
    auto completer = call->services().approvals.changeAccount(call->requireOrigin(), list, granted.address);
    auto refusing = refusal(completer, "Not granted");
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    const Permissions changed = co_await std::move(waiting);
    qCDebug(lcMethods).noquote() << "changeAccount" << describe(changed);
    const QJsonObject form = pageForm(changed);
    auto pushing = notify(call, QStringLiteral("permissionsChanged"), permissionsChangedParams(form));
    co_await std::move(pushing);
    co_return form;
}

QCoro::Task<QJsonValue> disconnect(std::shared_ptr<ProviderCall> call)
{
    // Deletion takes the URL, while the lookups in the other methods take the normalized origin
    // string.
    if (call->origin)
        call->services().permissions.deletePermissionsForOrigin(call->originUrl);
    // Runs for a document without an origin too, since subscriptions are kept by tab and not by
    // origin.
    call->services().wallet.unsubscribeContractsTab(call->state->tabId);
    auto pushing = notify(call, QStringLiteral("permissionsChanged"), permissionsChangedParams(pageForm(std::nullopt)));
    co_await std::move(pushing);
    co_return QJsonValue(QJsonValue::Null);
}

// Finds the stored connections that serve networkId, using remembered ids first and probing the
// rest one after another. For id 42, with A remembered as 42, B probed as 1 and C not answering,
// it returns A and remembers 1 for B.
QCoro::Task<QList<ConnectionData>> getConnections(std::shared_ptr<ProviderCall> call, std::int64_t networkId)
{
    IInpageWallet &wallet = call->services().wallet;
    const QList<ConnectionData> stored = wallet.storedConnections();
    const QMap<QString, qint64> known = wallet.storedNetworkIds();
    QList<QPair<QString, qint64>> found;
    QList<ConnectionData> matching;
    for (const ConnectionData &connection : stored) {
        const QString id = connection.common().id;
        std::optional<qint64> connectionNetwork;
        if (known.contains(id)) {
            connectionNetwork = known.value(id);
        } else {
            try {
                connectionNetwork = co_await wallet.probeNetworkId(connection);
                found.append({id, *connectionNetwork});
            } catch (const std::exception &error) {
                // One unreachable endpoint must not fail the whole search. Its id is not
                // remembered, so the next call probes it again.
                qCCritical(lcMethods).noquote() << "Error getting network id for connection:" << connection.common().name
                                                << "(" + id + ")" << QString::fromUtf8(error.what());
                continue;
            }
        }
        if (*connectionNetwork == networkId)
            matching.append(connection);
    }
    // Ids that did not match are saved as well, which spares later searches the probe.
    if (!found.isEmpty())
        wallet.saveNetworkIds(found);
    co_return matching;
}

QCoro::Task<QJsonValue> changeNetwork(std::shared_ptr<ProviderCall> call)
{
    const auto networkId = static_cast<std::int64_t>(call->params.value(QStringLiteral("networkId")).toDouble());
    IInpageWallet &wallet = call->services().wallet;
    const SharedStrategy current = requireStrategy(wallet);
    const QList<ConnectionData> connections = co_await getConnections(call, networkId);
    // With no stored connection for the id there is nothing to choose from, so the page gets null
    // and the user is not asked.
    if (connections.isEmpty())
        co_return QJsonObject{{QStringLiteral("network"), QJsonValue::Null}};
    const std::int32_t currentId = co_await wallet.networkId(current);
    // Already on the requested network: answered without asking the user. This comes after the
    // search, so the id must also belong to a stored connection.
    if (currentId == networkId) {
        const QJsonObject network = co_await wallet.networkPageForm(current);
        co_return QJsonObject{{QStringLiteral("network"), network}};
    }
    // The probes above may have taken long enough for the document to be replaced. It gets the
    // same null answer that emptyAnswer leads to.
    if (!call->current())
        co_return QJsonObject{{QStringLiteral("network"), QJsonValue::Null}};
    auto completer = call->services().approvals.changeNetwork(connections, networkId, call->requireOrigin());
    auto refusing = emptyAnswer(completer);
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    const SharedStrategy chosen = co_await std::move(waiting);
    // An empty strategy means that no network was chosen or that the wait was ended by
    // emptyAnswer.
    if (!chosen)
        co_return QJsonObject{{QStringLiteral("network"), QJsonValue::Null}};
    const QJsonObject network = co_await wallet.networkPageForm(chosen);
    co_return QJsonObject{{QStringLiteral("network"), network}};
}

QCoro::Task<QJsonValue> addNetwork(std::shared_ptr<ProviderCall> call)
{
    const QJsonObject network = call->params.value(QStringLiteral("network")).toObject();
    const bool switchNetwork = call->params.value(QStringLiteral("switchNetwork")).toBool(false);
    const QJsonValue name = network.value(QStringLiteral("name"));
    const QJsonValue networkIdValue = network.value(QStringLiteral("networkId"));
    const QJsonValue connectionValue = network.value(QStringLiteral("connection"));
    const QJsonValue configValue = network.value(QStringLiteral("config"));
    if (!name.isString())
        throw ProviderError(QStringLiteral("Invalid params: \"network.name\" must be a string"));
    const double idNumber = networkIdValue.toDouble(0.5);
    // The default 0.5 is never whole, so a value that is not a number fails twice over. 42.5 fails
    // because trunc gives 42, and 2147483648 fails the range test, which keeps the id comparable
    // with the 32-bit id the endpoint reports.
    if (!networkIdValue.isDouble() || std::trunc(idNumber) != idNumber || std::fabs(idNumber) > 2147483647.0)
        throw ProviderError(QStringLiteral("Invalid params: \"network.networkId\" must be an integer"));
    if (!connectionValue.isObject())
        throw ProviderError(QStringLiteral("Invalid params: \"network.connection\" must be an object"));
    // The config may be missing or null; toObject then turns it into an empty object for
    // customConnection.
    if (!configValue.isObject() && !configValue.isNull() && !configValue.isUndefined())
        throw ProviderError(QStringLiteral("Invalid params: \"network.config\" must be an object"));
    const auto networkId = static_cast<std::int64_t>(idNumber);

    IInpageWallet &wallet = call->services().wallet;
    const QList<ConnectionData> existing = co_await getConnections(call, networkId);
    // Refused before the user is asked. A stored connection whose endpoint did not answer is not
    // counted, as getConnections leaves it out.
    if (!existing.isEmpty())
        throw ApprovalsHandleException(QStringLiteral("Network already exists"));
    // Read and checked here; the page's endpoint is contacted only once the
    // user has added the network.
    const ConnectionData connection =
        wallet.customConnection(AddNetworkRequest{name.toString(), connectionValue.toObject(), configValue.toObject()});

    if (!call->current())
        co_return QJsonObject{{QStringLiteral("network"), QJsonValue::Null}};
    auto completer = call->services().approvals.addNetwork(network, call->requireOrigin(), switchNetwork);
    auto refusing = emptyAnswer(completer);
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    const std::optional<QJsonObject> added = co_await std::move(waiting);
    if (!added)
        co_return QJsonObject{{QStringLiteral("network"), QJsonValue::Null}};
    // Stays empty when the probe throws, so a silent endpoint and a wrong id end in the same error
    // below.
    std::optional<std::int32_t> served;
    try {
        served = co_await wallet.probeNetworkId(connection);
    } catch (const std::exception &error) {
        qCCritical(lcMethods).noquote() << "addNetwork: the endpoint did not answer:" << QString::fromUtf8(error.what());
    }
    // The page's claim is held against the endpoint: if it said 42 and the endpoint reports 1, the
    // call fails although the user agreed.
    if (!served || *served != networkId)
        throw ApprovalsHandleException(QStringLiteral("Add network error"));
    co_return QJsonObject{{QStringLiteral("network"), *added}};
}

QCoro::Task<QJsonValue> addAsset(std::shared_ptr<ProviderCall> call)
{
    const QString accountText = call->params.value(QStringLiteral("account")).toString();
    const walletcore::Address accountAddress(accountText);
    // Comes before the other arguments are judged, so a page without access to the account learns
    // nothing about it from the later errors.
    checkAccountInteractionPermission(*call, accountAddress, std::nullopt);
    const bool isTip3 = call->params.value(QStringLiteral("type")).toString() == QLatin1String("tip3_token");
    const QJsonValue rootValue =
        call->params.value(QStringLiteral("params")).toObject().value(QStringLiteral("rootContract"));
    // Stays empty both for a value that is not a string and for a malformed address; the two give
    // the same error.
    std::optional<walletcore::Address> root;
    if (rootValue.isString() && walletcore::Address(rootValue.toString()).isValid())
        root = walletcore::Address(rootValue.toString());

    IInpageWallet &wallet = call->services().wallet;
    const auto account = wallet.findAccount(accountAddress);
    // The order of these tests decides which error a page sees when several things are wrong: root
    // first, then account, then type.
    if (!root)
        throw ProviderError(QStringLiteral("Invalid root token contract"));
    if (!account)
        throw ProviderError(QStringLiteral("Account with address %1 not found").arg(accountText));
    if (!isTip3)
        throw ProviderError(QStringLiteral("Type is wrong"));
    // A token the account already has is not an error: the page gets newAsset false and the user
    // is not asked.
    if (wallet.hasTokenWallet(*account, *root))
        co_return QJsonObject{{QStringLiteral("newAsset"), false}};
    const auto details = co_await wallet.tokenContract(*root);
    if (!details)
        throw ProviderError(QStringLiteral("Invalid root token contract"));
    // Needed after the wait for the token contract, during which the page may have gone.
    refuseIfReplaced(*call);
    auto completer = call->services().approvals.addTip3Token(account->address(), *details, call->requireOrigin());
    auto refusing = refusal(completer, "Not granted");
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    // The answer itself is not used. A refusal throws, so the token wallet is added only after
    // approval.
    co_await std::move(waiting);
    co_await wallet.addTokenWallet(account->address(), *root);
    co_return QJsonObject{{QStringLiteral("newAsset"), true}};
}

} // namespace quelt::kestrom::provider
