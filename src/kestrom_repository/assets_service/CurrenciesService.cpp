/*
 * Fetches token prices over HTTP, in one form for the "ton" group and another for all other
 * groups, and writes them to the general store. A polling queue calls the refresher, which calls
 * the service; the service copies what the request needs into a plan and hands it to a coroutine
 * that fetches and then saves. Readers never wait for a request: they read the store, whose change
 * stream is passed on as a signal. Polling is rebuilt when the transport or the accounts change
 * and follows the application's lifecycle. Anything used after a request returns must first check
 * that the service still exists.
 */
#include "CurrenciesService.h"

#include <CommonTransportStrategy.h>
#include <GeneralStorageService.h>
#include <MoneyJson.h>
#include <WalletHttpClients.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QUrl>

#include <exception>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcPrices, "quelt.wallet.prices")

namespace {

using walletcore::Address;

// An answer body as a JSON object; an empty body is an empty object.
QJsonObject answerObject(const QByteArray &body)
{
    // Only a blank body is let through as an empty object; text that is not JSON, or a JSON array,
    // throws.
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RecordFormatError("the price answer is no JSON object");
    return document.object();
}

// Fills in the network fields only where the answer left them out, so values sent by the server
// win over those of the current network.
CustomCurrency currencyOf(QJsonObject object, const QString &networkGroup, const QString &networkType)
{
    if (!object.contains(QStringLiteral("networkType")))
        object.insert(QStringLiteral("networkType"), networkType);
    if (!object.contains(QStringLiteral("networkGroup")))
        object.insert(QStringLiteral("networkGroup"), networkGroup);
    return CustomCurrency::fromJson(object);
}

// The base URL text without a trailing "/", so that paths join with one.
QString joinable(const QString &baseUrl)
{
    // Every trailing slash goes, so "api/v1//" becomes "api/v1" and a joined path has exactly one.
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QUrl requestUrl(const QString &text)
{
    // Strict mode refuses a malformed address instead of letting QUrl repair it, so the failure
    // shows before anything is sent.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw walletcore::WalletCoreError("the price API address is not valid");
    return url;
}

// The USD price of one rates member as text: numbers in their shortest
// exact decimal form (never with an exponent), texts as given, "0" when
// absent.
QString usdPrice(const QJsonObject &member)
{
    const QJsonValue prices = member.value(QStringLiteral("prices"));
    if (!prices.isObject())
        return QStringLiteral("0");
    const QJsonValue usd = prices.toObject().value(QStringLiteral("USD"));
    if (usd.isDouble())
        return QString::number(usd.toDouble(), 'f', QLocale::FloatingPointShortest);
    if (usd.isString())
        return usd.toString();
    return QStringLiteral("0");
}

QJsonObject ratesOf(const QByteArray &body)
{
    const QJsonObject answer = answerObject(body);
    const QJsonValue rates = answer.value(QStringLiteral("rates"));
    if (!rates.isObject())
        throw RecordFormatError("the rates answer has no \"rates\" object");
    return rates.toObject();
}

// Separates two kinds of bad entry. A member that is no object throws and so fails the whole
// answer, while a key that is no address is logged and skipped, leaving the other rates usable.
std::optional<CustomCurrency> rateCurrency(const QString &key, const QJsonValue &member, const QString &networkGroup,
                                           const QString &networkType)
{
    if (!member.isObject())
        throw RecordFormatError("a rates member is no object");
    const Address address(key);
    if (!address.isValid()) {
        qCWarning(lcPrices) << "a rate under a key that is no address is skipped";
        return std::nullopt;
    }
    return CustomCurrency{address, usdPrice(member.toObject()), networkType, networkGroup};
}

} // namespace

// --- Price text ----------------------------------------------------------------

std::optional<FixedDecimal> parsePrice(QStringView text)
{
    // Collects the digits without separators and counts those after the point, then puts the point
    // back. For "1,234.50" the digits are "123450" with scale 2, the point goes in at 6 - 2 = 4,
    // and "1234.50" is parsed with scale 2. Signs, exponents, spaces and a second point give none.
    QString digits;
    digits.reserve(text.size());
    int scale = 0;
    bool point = false;
    bool any = false;
    QChar previous;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit alone also accepts the digits of other scripts, so the code limit keeps this to
        // ASCII.
        if (c.isDigit() && c.unicode() < 128) {
            digits.append(c);
            any = true;
            if (point)
                ++scale;
        } else if (c == u'.' && !point) {
            point = true;
        } else if (c == u',' && !point && previous.isDigit() && i + 1 < text.size() && text[i + 1].isDigit()) {
            // a group separator between digits
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    // Text without a digit, such as "." or an empty one, is no price, and neither is one with more
    // decimals than the store's scale allows.
    if (!any || scale > kMaxStoredScale)
        return std::nullopt;
    if (point)
        digits.insert(digits.size() - scale, u'.');
    return FixedDecimal::parse(digits, scale);
}

// --- Default strategy -------------------------------------------------------------

QCoro::Task<QList<CustomCurrency>> DefaultCurrenciesFetchStrategy::fetchCurrencies(QString baseUrl,
                                                                                   QList<Address> roots,
                                                                                   Address nativeTokenAddress,
                                                                                   QString networkGroup,
                                                                                   QString networkType)
{
    QJsonArray addresses;
    for (const Address &root : roots)
        addresses.append(root.toRaw());
    // The native coin is asked for along with the tokens, which is why the limit is one more than
    // the roots: three roots make four addresses, and a limit of 4 from offset 0 covers them all
    // in one page.
    addresses.append(nativeTokenAddress.toRaw());
    const QJsonObject body{{QStringLiteral("currencyAddresses"), addresses},
                           {QStringLiteral("limit"), roots.size() + 1},
                           {QStringLiteral("offset"), 0}};
    matrix::HttpRequest request;
    request.method = "POST";
    request.url = requestUrl(baseUrl.trimmed());
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const WalletHttpAnswer answer = co_await m_http.send(std::move(request));

    const QJsonValue currencies = answerObject(answer.body).value(QStringLiteral("currencies"));
    if (!currencies.isArray())
        throw RecordFormatError("the price answer has no \"currencies\" array");
    QList<CustomCurrency> result;
    // The list is all or nothing: one item that is no object throws, and the caller then saves
    // none of the prices.
    for (const QJsonValue &item : currencies.toArray()) {
        if (!item.isObject())
            throw RecordFormatError("a price is no object");
        result.append(currencyOf(item.toObject(), networkGroup, networkType));
    }
    co_return result;
}

QCoro::Task<CustomCurrency> DefaultCurrenciesFetchStrategy::fetchCurrency(Address root, QString baseUrl,
                                                                          QString networkGroup, QString networkType)
{
    matrix::HttpRequest request;
    request.method = "POST";
    // The address becomes one path segment; encoding it keeps any reserved character in it from
    // being read as part of the URL's structure. The request is a POST without a body.
    request.url = requestUrl(joinable(baseUrl) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(root.address())));
    const WalletHttpAnswer answer = co_await m_http.send(std::move(request));
    co_return currencyOf(answerObject(answer.body), networkGroup, networkType);
}

// --- TON strategy ---------------------------------------------------------------------

QCoro::Task<QList<CustomCurrency>> TonCurrenciesFetchStrategy::fetchCurrencies(QString baseUrl, QList<Address> roots,
                                                                               Address nativeTokenAddress,
                                                                               QString networkGroup,
                                                                               QString networkType)
{
    QStringList tokens;
    // Each address is encoded on its own and joined afterwards, so the commas between them stay
    // separators.
    for (const Address &root : roots)
        tokens.append(QString::fromLatin1(QUrl::toPercentEncoding(root.address())));
    // The native coin is asked for by its symbol, so the list is never empty even when no account
    // has a token.
    tokens.append(QStringLiteral("TON"));
    const QUrl url =
        requestUrl(joinable(baseUrl) + QStringLiteral("/rates?tokens=") + tokens.join(u',') + QStringLiteral("&currencies=USD"));
    const WalletHttpAnswer answer = co_await m_http.get(url);

    QJsonObject rates = ratesOf(answer.body);
    if (!rates.contains(QStringLiteral("TON")))
        throw RecordFormatError("the rates answer has no \"TON\" rate");
    // The answer names the native coin "TON", which is no address and would be skipped below.
    // Moving its rate to the network's native address lets it pass through the same conversion as
    // the tokens and be found by address later.
    const QJsonValue native = rates.take(QStringLiteral("TON"));
    rates.insert(nativeTokenAddress.toRaw(), native);
    QList<CustomCurrency> result;
    for (auto it = rates.constBegin(); it != rates.constEnd(); ++it) {
        if (auto currency = rateCurrency(it.key(), it.value(), networkGroup, networkType))
            result.append(std::move(*currency));
    }
    co_return result;
}

QCoro::Task<CustomCurrency> TonCurrenciesFetchStrategy::fetchCurrency(Address root, QString baseUrl,
                                                                      QString networkGroup, QString networkType)
{
    const QString key = root.address();
    const QUrl url = requestUrl(joinable(baseUrl) + QStringLiteral("/rates?tokens=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("&currencies=USD"));
    const WalletHttpAnswer answer = co_await m_http.get(url);
    const QJsonObject rates = ratesOf(answer.body);
    // The key is compared as text, so the rate counts only if the answer repeats the address in
    // the form it was asked in.
    if (!rates.contains(key))
        throw RecordFormatError("the rates answer has no rate of the token");
    auto currency = rateCurrency(key, rates.value(key), networkGroup, networkType);
    if (!currency)
        throw RecordFormatError("the rate's token is no address");
    co_return *currency;
}

// --- Refresher ----------------------------------------------------------------------

QCoro::Task<void> CurrencyRefresher::refresh()
{
    // Without a service there is nothing to refresh, but the caller still gets a task it can
    // await. The lambda captures nothing, so its coroutine does not depend on the temporary
    // closure.
    if (!m_service)
        return []() -> QCoro::Task<void> { co_return; }();
    return m_service->refresh();
}

// --- Service -----------------------------------------------------------------------

namespace {

// All that one refresh needs, copied while the service is known to exist, so that the request is
// unaffected by a change of network or accounts while it runs. The strategy is only pointed to,
// not owned.
struct RefreshPlan {
    ICurrenciesFetchStrategy *strategy = nullptr;
    QString baseUrl;
    QList<Address> roots;
    Address nativeTokenAddress;
    QString networkGroup;
    QString networkType;
};

// A blank address counts as no price API. Callers rely on this check before they dereference the
// optional address.
bool hasPriceApi(const AppTransportStrategy &network)
{
    const auto &base = network.currencyApiBaseUrl();
    return base && !base->trimmed().isEmpty();
}

// A free coroutine that takes its arguments by value, because it may outlive the service. A failed
// fetch throws out of it before the save, so the stored prices stay as they were.
QCoro::Task<void> runRefresh(QPointer<CurrenciesService> service, GeneralStorageService *store, RefreshPlan plan)
{
    QList<CustomCurrency> prices = co_await plan.strategy->fetchCurrencies(
        plan.baseUrl, plan.roots, plan.nativeTokenAddress, plan.networkGroup, plan.networkType);
    if (!service)
        co_return; // the wallet layer is gone, and its store with it
    store->saveOrUpdateCurrencies(prices, plan.networkGroup);
}

QCoro::Task<void> nothing() { co_return; }

} // namespace

CurrenciesService::CurrenciesService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(dependencies)
{
    // This is the path by which a finished refresh reaches readers: it only writes to the store,
    // and the store's stream then raises the signal.
    m_deps.store.pricesStream().subscribe(this, [this](const auto &) { emit currenciesChanged(); });
}

CurrenciesService::~CurrenciesService()
{
    // The identifier stays 0 if init never ran, and then there is no listener to remove.
    if (m_transportListener)
        m_deps.transports.unlisten(m_transportListener);
    discardQueue();
}

void CurrenciesService::init()
{
    if (m_started)
        return;
    m_started = true;
    // Later transports and account lists restart polling; the current
    // ones are what the first start below already reads.
    // The subject replays its current value to a new listener: skip it.
    auto replayed = std::make_shared<bool>(m_deps.transports.latest().has_value());
    m_transportListener = m_deps.transports.listen([this, replayed](const SharedStrategy &) {
        if (*replayed) {
            *replayed = false;
            return;
        }
        startPolling();
    });
    m_deps.accounts.currentAccountsStream().subscribe(this, [this](const auto &) { startPolling(); });
    m_deps.lifecycle.stateStream().subscribe(this, [this](const auto &state) { onLifecycle(state); });
    startPolling();
}

void CurrenciesService::onLifecycle(const std::optional<AppLifecycleState> &state)
{
    // Coming back restarts the queue and asks for an immediate refresh only if one was put off in
    // the background. Any other known state stops polling; an unknown state changes nothing.
    if (state == AppLifecycleState::resumed)
        startPolling(m_refreshOwed);
    else if (state)
        stopPolling();
}

// The queue was built on a reference to the refresher, so it is stopped and destroyed first.
void CurrenciesService::discardQueue()
{
    if (m_queue)
        m_queue->stop();
    m_queue.reset();
    m_refresher.reset();
}

void CurrenciesService::startPolling(bool refreshImmediately)
{
    // The old queue is always replaced, so repeated calls never leave two queues polling. An
    // unknown lifecycle state counts as visible and starts the new one.
    discardQueue();
    m_refresher = std::make_unique<CurrencyRefresher>(*this);
    m_queue = std::make_unique<RefreshPollingQueue>(*m_refresher, kPollingInterval, false, m_deps.clock);
    // Prices are only fetched while the user can see the wallet: a change
    // of network or accounts in the background makes the queue, and the
    // next resume starts it with the refresh it put off.
    const auto &state = m_deps.lifecycle.stateStream().value();
    if (state && *state != AppLifecycleState::resumed) {
        // A debt once noted stays until a queue really starts: if a network change asks for a
        // refresh in the background and a later call does not, the next resume still refreshes.
        m_refreshOwed = m_refreshOwed || refreshImmediately;
        return;
    }
    m_refreshOwed = false;
    m_queue->start(refreshImmediately);
}

void CurrenciesService::stopPolling()
{
    if (m_queue)
        m_queue->stop();
}

bool CurrenciesService::isPolling() const { return m_queue && m_queue->isRunning(); }

QList<CustomCurrency> CurrenciesService::currencies(const QString &networkGroup) const
{
    return m_deps.store.currencies(networkGroup);
}

// None covers several cases alike: prices not loaded, a group without prices, a token without a
// record, and a price text that does not parse. The first record of the address decides, even if
// it cannot be read and a later one could.
std::optional<FixedDecimal> CurrenciesService::priceOf(const QString &networkGroup, const Address &address) const
{
    const auto &prices = m_deps.store.pricesStream().value();
    if (!prices)
        return std::nullopt;
    const auto group = prices->constFind(networkGroup);
    if (group == prices->constEnd())
        return std::nullopt;
    for (const CustomCurrency &currency : *group) {
        if (currency.address == address)
            return parsePrice(currency.price);
    }
    return std::nullopt;
}

std::shared_ptr<ValueStream<QList<CustomCurrency>>> CurrenciesService::currenciesStream(QString networkGroup)
{
    // Starts with the stored list, so the caller has a value at once. The stream is the
    // connection's context, so dropping it ends the updates, and the closure holds only a plain
    // pointer to avoid keeping it alive.
    auto stream = std::make_shared<ValueStream<QList<CustomCurrency>>>(currencies(networkGroup));
    ValueStream<QList<CustomCurrency>> *target = stream.get();
    connect(this, &CurrenciesService::currenciesChanged, target,
            [this, target, networkGroup] { target->add(currencies(networkGroup)); });
    return stream;
}

// The comparison is exact and case-sensitive; any other group, the empty one included, takes the
// default strategy.
ICurrenciesFetchStrategy &CurrenciesService::fetchStrategyFor(const QString &networkGroup) const
{
    return networkGroup == QLatin1String("ton") ? m_deps.tonStrategy : m_deps.defaultStrategy;
}

ICurrenciesFetchStrategy &CurrenciesService::fetchStrategy() const
{
    const auto &current = m_deps.transports.latest();
    // Without a transport or a network the group is empty, which selects the default strategy.
    const QString group = current && *current && (*current)->network ? (*current)->network->networkGroup() : QString();
    return fetchStrategyFor(group);
}

// Not a coroutine itself: it reads accounts and network when called, and only the request runs
// later. Missing accounts, network or price API give a finished task, not an error.
QCoro::Task<void> CurrenciesService::refresh()
{
    const auto &accounts = m_deps.accounts.currentAccountsStream().value();
    const auto &current = m_deps.transports.latest();
    if (!accounts || !current || !*current || !(*current)->network)
        return nothing();
    const AppTransportStrategy &network = *(*current)->network;
    if (!hasPriceApi(network))
        return nothing();
    RefreshPlan plan;
    plan.networkGroup = network.networkGroup();
    plan.networkType = network.networkType();
    plan.baseUrl = network.currencyApiBaseUrl()->trimmed();
    plan.nativeTokenAddress = network.nativeTokenAddress();
    plan.strategy = &fetchStrategyFor(plan.networkGroup);
    for (const auto &account : accounts->displayAccounts()) {
        for (const auto &[group, assets] : account.additionalAssets()) {
            // An account may have tokens on several networks; only those of the current group are
            // priced here. A token held by two accounts is listed twice, since nothing removes
            // repeats.
            if (group != plan.networkGroup)
                continue;
            for (const auto &token : assets.tokenWallets)
                plan.roots.append(token.rootTokenContract);
        }
    }
    return runRefresh(QPointer<CurrenciesService>(this), &m_deps.store, std::move(plan));
}

namespace {

// Unlike the periodic refresh, this turns every failure into a logged none, so a caller need not
// catch anything.
QCoro::Task<std::optional<CustomCurrency>> fetchOne(QPointer<CurrenciesService> service, GeneralStorageService *store,
                                                    ICurrenciesFetchStrategy *strategy, Address root, QString baseUrl,
                                                    QString networkGroup, QString networkType)
{
    std::optional<CustomCurrency> currency;
    try {
        currency = co_await strategy->fetchCurrency(root, baseUrl, networkGroup, networkType);
    } catch (...) {
        qCCritical(lcPrices).noquote() << "getCurrencyForContract" << failureText(std::current_exception());
        co_return std::nullopt;
    }
    // The store pointer is used only while the service exists, but the fetched price is returned
    // either way.
    if (service)
        store->saveOrUpdateCurrency(*currency);
    co_return currency;
}

} // namespace

QCoro::Task<std::optional<CustomCurrency>> CurrenciesService::fetchCurrencyForContract(SharedStrategy transport,
                                                                                       Address root)
{
    if (!transport || !transport->network || !hasPriceApi(*transport->network))
        co_return std::nullopt;
    // The transport is a by-value parameter and so lives in the coroutine's frame, which keeps
    // this reference valid across the wait. The service itself is not touched after it; the
    // guarded pointer passed on stands for it.
    const AppTransportStrategy &network = *transport->network;
    const QString group = network.networkGroup();
    co_return co_await fetchOne(QPointer<CurrenciesService>(this), &m_deps.store, &fetchStrategyFor(group), root,
                                network.currencyApiBaseUrl()->trimmed(), group, network.networkType());
}

} // namespace quelt::kestrom
