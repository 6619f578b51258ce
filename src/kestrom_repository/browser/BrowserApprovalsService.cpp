/*
 * Turns each provider call into an ApprovalRequest, shows it to the subscribed listeners and gives
 * the caller a completer to wait on. The request carries a copy of that completer, so whoever
 * answers the request answers the caller too. The service itself holds only the listeners and the
 * next id; an open request lives on in the copies that listeners keep. Delivery is synchronous, so
 * a request can already be answered when its method returns. The free functions work on the
 * request variant: they print it for diagnostics, refuse it, or tell whether it was answered.
 */
#include "BrowserApprovalsService.h"

#include "ApprovalsHandleException.h"

#include <QJsonDocument>
#include <QStringList>

namespace quelt::kestrom {

namespace {

// Merges the call operators of several lambdas into one object, so std::visit picks a lambda by
// the exact request type. There is no catch-all lambda in the visits below, so a new alternative
// without its own lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The text overloads turn field values into words for describe. The container templates further
// down find them by ordinary lookup at the point of their definition, so an overload for a new
// element type has to stand above those templates.
QString text(const walletcore::Address &value) { return value.address(); }
QString text(const walletcore::PublicKey &value) { return value.publicKey(); }
QString text(const walletcore::BigInt &value) { return QString::fromStdString(value.toString()); }
// A bare string literal would land in this overload, because pointer to bool is a built-in
// conversion; pass a QString through form directly instead.
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString text(std::int64_t value) { return QString::number(value); }
// This non-template overload wins over the QList template below, which would need a text for a
// single Permission. Names a and b give "[Permission.a, Permission.b]", and an empty list gives
// "[]".
QString text(const QList<Permission> &value)
{
    QStringList names;
    for (Permission p : value)
        names << QStringLiteral("Permission.") + permissionName(p);
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}
// The ABI can be long, so it is represented by its length, while the method and its parameters are
// printed in full.
QString text(const FunctionCall &value)
{
    // The method and the parameters go into one arg call, which fills both places in a single
    // pass. With two chained calls, a method text containing "%3" would itself be replaced by the
    // parameters.
    return QStringLiteral("FunctionCall(abi: %1 characters, method: %2, params: %3)")
        .arg(value.abi.size())
        .arg(value.method, QString::fromStdString(value.params.dump()));
}
QString text(const TokenContractAsset &value)
{
    return QStringLiteral("TokenContractAsset(name: %1, symbol: %2, decimals: %3, address: %4)")
        .arg(value.name, value.symbol)
        .arg(value.decimals)
        .arg(value.address.address());
}
QString text(const walletcore::KnownPayload &value) { return value.toString(); }
QString text(const walletcore::IgnoreTransactionTreeSimulationError &value) { return value.toString(); }
// The compact form has no line breaks or indentation, so the description stays on one line.
QString text(const QJsonObject &value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}
// Gives the runtime type and the id joined by a colon; the connection's other settings are left
// out.
QString text(const ConnectionData &value) { return value.runtimeType() + QLatin1Char(':') + value.common().id; }
// Must stand above the optional template, which calls it for the ignored phase codes.
template <typename T>
QString text(const std::vector<T> &value)
{
    QStringList items;
    for (const auto &item : value)
        items << text(item);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <typename T>
QString text(const QList<T> &value)
{
    QStringList items;
    for (const auto &item : value)
        items << text(item);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
// Keeps a missing value apart from an empty one: absent ignored codes print "null", an empty
// vector of them prints "[]".
template <typename T>
QString text(const std::optional<T> &value)
{
    return value ? text(*value) : QStringLiteral("null");
}
// Prints the address of the shared state in hexadecimal without a prefix, such as
// "Completer(1a2b)". Copies of one completer print alike, which lets two descriptions be matched
// to the same pending answer; the answer itself is not shown.
template <typename T>
QString text(const Completer<T> &value)
{
    return QStringLiteral("Completer(%1)").arg(quintptr(value.identity()), 0, 16);
}

// Joins the fields in the order given: kind k with a = 1 and b = 2 becomes "ApprovalRequest.k(a:
// 1, b: 2)". It concatenates rather than using arg, so percent signs in text from a page stay as
// they are.
QString form(const char *kind, std::initializer_list<std::pair<const char *, QString>> fields)
{
    QStringList parts;
    for (const auto &[name, value] : fields)
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + value;
    return QStringLiteral("ApprovalRequest.") + QString::fromLatin1(kind) + QLatin1Char('(') +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Stands in for data that must not reach the description. The number counts UTF-16 units, as
// QString::size does, so an emoji outside the basic plane counts as two.
QString secret(const QString &data) { return QStringLiteral("<%1 characters>").arg(data.size()); }

} // namespace

// The names are looked up by the variant's index, so their order has to follow the alternatives of
// ApprovalRequest exactly. The compiler does not check this: index 3 is ApprovalRequestSignData
// and yields "signData", and an alternative inserted before it would shift the later names.
QString kindName(const ApprovalRequest &request)
{
    static const char *const names[] = {"requestPermissions", "changeAccount", "addTip3Token", "signData",
                                        "encryptData",        "decryptData",   "callContractMethod",
                                        "sendMessage",        "changeNetwork", "addNetwork"};
    return QString::fromLatin1(names[request.index()]);
}

QString describe(const ApprovalRequest &request)
{
    // Labels and fields are listed by hand for each type, so a member added to a request struct
    // appears here only once it is added to its lambda.
    return std::visit(
        Overloaded{
            [](const ApprovalRequestPermissions &r) {
                return form("requestPermissions", {{"origin", r.origin}, {"permissions", text(r.permissions)},
                                                   {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestChangeAccount &r) {
                return form("changeAccount", {{"origin", r.origin},
                                              {"permissions", text(r.permissions)},
                                              {"previousSelectedAccount", text(r.previousSelectedAccount)},
                                              {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestAddTip3Token &r) {
                return form("addTip3Token", {{"origin", r.origin}, {"account", text(r.account)},
                                             {"details", text(r.details)}, {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestSignData &r) {
                // signatureId is formatted in place because the text overloads have none for a
                // 32-bit integer: the conversions to bool and to 64 bits rank equally, and the
                // call would be ambiguous.
                return form("signData", {{"origin", r.origin}, {"account", text(r.account)},
                                         {"publicKey", text(r.publicKey)}, {"data", secret(r.data)},
                                         {"raw", r.raw ? QStringLiteral("true") : QStringLiteral("false")},
                                         {"signatureId", r.signatureId ? QString::number(*r.signatureId)
                                                                       : QStringLiteral("null")},
                                         {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestEncryptData &r) {
                return form("encryptData", {{"origin", r.origin}, {"account", text(r.account)},
                                            {"publicKey", text(r.publicKey)}, {"data", secret(r.data)},
                                            {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestDecryptData &r) {
                // This request holds no data field, only the two keys, so there is no length to
                // print.
                return form("decryptData", {{"origin", r.origin},
                                            {"account", text(r.account)},
                                            {"recipientPublicKey", text(r.recipientPublicKey)},
                                            {"sourcePublicKey", text(r.sourcePublicKey)},
                                            {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestCallContractMethod &r) {
                return form("callContractMethod", {{"origin", r.origin},
                                                   {"account", text(r.account)},
                                                   {"publicKey", text(r.publicKey)},
                                                   {"recipient", text(r.recipient)},
                                                   {"payload", text(r.payload)},
                                                   {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestSendMessage &r) {
                return form("sendMessage", {{"origin", r.origin},
                                            {"sender", text(r.sender)},
                                            {"recipient", text(r.recipient)},
                                            {"amount", text(r.amount)},
                                            {"bounce", text(r.bounce)},
                                            {"payload", text(r.payload)},
                                            {"knownPayload", text(r.knownPayload)},
                                            {"ignoredComputePhaseCodes", text(r.ignoredComputePhaseCodes)},
                                            {"ignoredActionPhaseCodes", text(r.ignoredActionPhaseCodes)},
                                            {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestChangeNetwork &r) {
                return form("changeNetwork", {{"origin", r.origin},
                                              {"networkId", text(r.networkId)},
                                              {"connections", text(r.connections)},
                                              {"completer", text(r.completer)}});
            },
            [](const ApprovalRequestAddNetwork &r) {
                return form("addNetwork", {{"origin", r.origin}, {"network", text(r.network)},
                                           {"switchNetwork", text(r.switchNetwork)},
                                           {"completer", text(r.completer)}});
            },
        },
        request);
}

// Works through the shared state of the completer, so refusing a copy of a request also reaches
// the provider call. A coroutine already waiting resumes inside this call, before refuse returns.
void refuse(ApprovalRequest &request)
{
    // Each fail call copies the exception and stores it under its own type, so the waiting
    // coroutine can catch ApprovalsHandleException and read its message.
    const ApprovalsHandleException notGranted(QStringLiteral("Not granted"));
    const ApprovalsHandleException noPassword(QStringLiteral("No password"));
    // The two network kinds complete instead of failing: their waiter receives a null strategy or
    // an empty optional and must test for it, since nothing is thrown. The results of fail and
    // complete are ignored, because false only means that an earlier answer stands.
    std::visit(Overloaded{
                   [&](ApprovalRequestPermissions &r) { r.completer.fail(notGranted); },
                   [&](ApprovalRequestChangeAccount &r) { r.completer.fail(notGranted); },
                   [&](ApprovalRequestAddTip3Token &r) { r.completer.fail(notGranted); },
                   [&](ApprovalRequestSignData &r) { r.completer.fail(noPassword); },
                   [&](ApprovalRequestEncryptData &r) { r.completer.fail(noPassword); },
                   [&](ApprovalRequestDecryptData &r) { r.completer.fail(noPassword); },
                   [&](ApprovalRequestCallContractMethod &r) { r.completer.fail(noPassword); },
                   [&](ApprovalRequestSendMessage &r) { r.completer.fail(noPassword); },
                   [](ApprovalRequestChangeNetwork &r) { r.completer.complete(nullptr); },
                   [](ApprovalRequestAddNetwork &r) { r.completer.complete(std::nullopt); },
               },
               request);
}

// One generic lambda serves all alternatives, so each request struct needs a member named
// completer. An answer given through any copy of the request is seen here.
bool isAnswered(const ApprovalRequest &request)
{
    return std::visit([](const auto &r) { return r.completer.isCompleted(); }, request);
}

// Ids count up from 1 and are not reused after unlisten, so a stale id cannot remove a later
// subscriber. The listener must hold a callable, as calling an empty std::function throws.
int BrowserApprovalsService::listen(Listener listener)
{
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

// An unknown or already removed id does nothing.
void BrowserApprovalsService::unlisten(int id) { m_listeners.erase(id); }

// Listeners run one after another in order of their ids, which is the order of subscription. They
// all get a reference to the same request object, including when an earlier one has answered it,
// so a listener can check isAnswered first. The object ends with this call; a listener that
// answers later has to keep a copy of it or of its completer.
void BrowserApprovalsService::add(ApprovalRequest request)
{
    // The caller has not received its completer yet, so no coroutine is resumed here. It gets a
    // completer that is already answered, and awaiting its future does not suspend on it.
    if (m_listeners.empty()) {
        refuse(request);
        return;
    }
    // A listener may unsubscribe (or subscribe another) while it handles it.
    const auto listeners = m_listeners;
    // Because the loop runs over a copy, a listener removed during the round is still called in
    // it, and one added during the round first sees the next request. An exception from a listener
    // would end the round and leave the provider call without its completer.
    for (const auto &[id, listener] : listeners)
        listener(request);
}

Completer<Permissions> BrowserApprovalsService::requestPermissions(QString origin, QList<Permission> permissions)
{
    Completer<Permissions> completer;
    // The completer is copied, not moved, into the request: the local one is still returned and
    // must share its state.
    add(ApprovalRequestPermissions{std::move(origin), std::move(permissions), completer});
    return completer;
}

Completer<Permissions> BrowserApprovalsService::changeAccount(QString origin, QList<Permission> permissions,
                                                              std::optional<walletcore::Address> previous)
{
    Completer<Permissions> completer;
    // The previous account may be absent, and is handed on as it came.
    add(ApprovalRequestChangeAccount{std::move(origin), std::move(permissions), std::move(previous), completer});
    return completer;
}

Completer<Done> BrowserApprovalsService::addTip3Token(walletcore::Address account, TokenContractAsset details,
                                                      QString origin)
{
    Completer<Done> completer;
    // Done carries no data; the answer only says that the request was accepted, and a refusal
    // arrives as an exception.
    add(ApprovalRequestAddTip3Token{std::move(origin), std::move(account), std::move(details), completer});
    return completer;
}

Completer<SignInputAuth> BrowserApprovalsService::signData(walletcore::Address account, QString data, QString origin,
                                                           walletcore::PublicKey publicKey, bool raw,
                                                           std::optional<std::int32_t> signatureId)
{
    Completer<SignInputAuth> completer;
    // The braces fill the struct by position, and the parameters come in another order. Origin and
    // data are both QString, so swapping them would compile and show the user the page's data as
    // its origin.
    add(ApprovalRequestSignData{std::move(origin), std::move(account), std::move(publicKey), std::move(data), raw,
                                signatureId, completer});
    return completer;
}

Completer<SignInputAuth> BrowserApprovalsService::encryptData(walletcore::Address account, QString data,
                                                              QString origin, walletcore::PublicKey publicKey)
{
    Completer<SignInputAuth> completer;
    add(ApprovalRequestEncryptData{std::move(origin), std::move(account), std::move(publicKey), std::move(data),
                                   completer});
    return completer;
}

Completer<SignInputAuth> BrowserApprovalsService::decryptData(walletcore::Address account, QString origin,
                                                              walletcore::PublicKey recipientPublicKey,
                                                              walletcore::PublicKey sourcePublicKey)
{
    Completer<SignInputAuth> completer;
    // The recipient key comes before the source key, as in the struct; both have the same type, so
    // the compiler would not notice an exchange.
    add(ApprovalRequestDecryptData{std::move(origin), std::move(account), std::move(recipientPublicKey),
                                   std::move(sourcePublicKey), completer});
    return completer;
}

Completer<SignInputAuth> BrowserApprovalsService::callContractMethod(walletcore::Address account, QString origin,
                                                                     FunctionCall payload,
                                                                     walletcore::PublicKey publicKey,
                                                                     walletcore::Address recipient, bool localRun)
{
    Completer<SignInputAuth> completer;
    // localRun follows the completer here because the struct declares it last.
    add(ApprovalRequestCallContractMethod{std::move(origin), std::move(account), std::move(publicKey),
                                          std::move(recipient), std::move(payload), completer, localRun});
    return completer;
}

// The request names no public key, so the answer brings one together with the password input.
Completer<std::pair<walletcore::PublicKey, SignInputAuth>>
BrowserApprovalsService::sendMessage(walletcore::BigInt amount, bool bounce, IgnoredCodes ignoredActionPhaseCodes,
                                     IgnoredCodes ignoredComputePhaseCodes,
                                     std::optional<walletcore::KnownPayload> knownPayload, QString origin,
                                     std::optional<FunctionCall> payload, walletcore::Address recipient,
                                     walletcore::Address sender)
{
    Completer<std::pair<walletcore::PublicKey, SignInputAuth>> completer;
    // Two pairs change places between the parameters and the struct: sender goes before recipient,
    // and compute codes before action codes. Each pair shares one type, so only the order of these
    // lines keeps them right.
    add(ApprovalRequestSendMessage{std::move(origin), std::move(sender), std::move(recipient), std::move(amount),
                                   bounce, std::move(payload), std::move(knownPayload),
                                   std::move(ignoredComputePhaseCodes), std::move(ignoredActionPhaseCodes),
                                   completer});
    return completer;
}

Completer<SharedStrategy> BrowserApprovalsService::changeNetwork(QList<ConnectionData> connections,
                                                                 std::int64_t networkId, QString origin)
{
    // A null strategy is a valid answer and means that the network was not changed, so the caller
    // must check before using it.
    Completer<SharedStrategy> completer;
    add(ApprovalRequestChangeNetwork{std::move(origin), networkId, std::move(connections), completer});
    return completer;
}

Completer<std::optional<QJsonObject>> BrowserApprovalsService::addNetwork(QJsonObject network, QString origin,
                                                                          bool switchNetwork)
{
    // The answer is itself optional, so the completer's state holds one optional inside another. A
    // refusal fills the outer one with an empty inner one, which is why the waiter can read the
    // value without an exception.
    Completer<std::optional<QJsonObject>> completer;
    add(ApprovalRequestAddNetwork{std::move(origin), std::move(network), switchNetwork, completer});
    return completer;
}

} // namespace quelt::kestrom
