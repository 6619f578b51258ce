/*
 * Keeps the token lists of the current network: a system list downloaded from the network's
 * manifest and a custom list filled by root lookups, merged into one. A new transport is stored
 * first, then starts the manifest download and a rebuild of the merged list; a change in the store
 * rebuilds it too. Each rebuild emits listsChanged, on which the per-account streams resolve an
 * account's token roots again. Separately, a timer-driven run adds default tokens to the active
 * account. Nothing happens until init attaches the transport listener, and the coroutines recheck
 * a QPointer to the service after a wait before using it again.
 */
#include "AssetsService.h"

#include <CommonTransportStrategy.h>
#include <GeneralStorageService.h>
#include <MoneyJson.h>
#include <RefreshPollingQueue.h>
#include <WalletApis.h>
#include <WalletHttpClients.h>

#include <CurrencyRegistry.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcAssets, "quelt.wallet.assets")

using walletcore::Address;

namespace {

// Being noreturn, it lets the callers below go on without an else branch once their check has
// passed.
[[noreturn]] void fail(const QString &message) { throw RecordFormatError(message.toStdString()); }

QString requiredText(const QJsonObject &object, const QString &key)
{
    // A missing key yields an undefined value, which is no string either, so absent and mistyped
    // entries fail alike. An empty string passes.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(QStringLiteral("manifest \"%1\" is no text").arg(key));
    return value.toString();
}

// A JSON number that is a whole number an int holds.
std::optional<int> integerOf(const QJsonValue &value)
{
    // A number written as text, such as "4", is not converted; it counts as no integer.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < -2147483648.0 || number > 2147483647.0)
        return std::nullopt;
    return int(number);
}

int requiredInteger(const QJsonObject &object, const QString &key)
{
    const auto value = integerOf(object.value(key));
    if (!value)
        fail(QStringLiteral("manifest \"%1\" is no integer").arg(key));
    return *value;
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    // As with requiredText, a missing key fails like a wrong type, while an empty array is
    // accepted.
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(QStringLiteral("manifest \"%1\" is no array").arg(key));
    return value.toArray();
}

const QString kSchema = QStringLiteral("$schema");
const QString kName = QStringLiteral("name");
// One key, two shapes: on the manifest it holds an object with major, minor and patch, on a served
// token an integer.
const QString kVersion = QStringLiteral("version");
const QString kKeywords = QStringLiteral("keywords");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kTokens = QStringLiteral("tokens");
const QString kLogo = QStringLiteral("logoURI");

bool isOldTip3(const TokenContractAsset &token)
{
    return token.version == TokenWalletVersion::oldTip3v4;
}

// A strategy built by hand carries no network, and before the first transport there is no
// strategy; both give an empty group instead of a null access.
QString groupOf(const SharedStrategy &strategy)
{
    return strategy && strategy->network ? strategy->network->networkGroup() : QString();
}

// The registry key comes from the token's raw address, not its symbol, so two tokens that share a
// symbol keep separate entries. A token without a valid address is skipped silently.
void registerToken(const TokenContractAsset &token)
{
    if (!token.address.isValid())
        return;
    Currency currency;
    currency.code = token.symbol;
    currency.decimalDigits = token.decimals;
    currency.symbol = token.symbol;
    currency.pattern = moneyPattern(token.decimals);
    currency.name = token.name;
    CurrencyRegistry::instance().registerCurrency(CurrencyKey::ofToken(token.address.toRaw()), currency);
}

// Decimals a token may declare; anything else is treated as not given.
std::optional<int> plausibleDecimals(std::optional<std::int64_t> decimals)
{
    // The range is checked before the value is narrowed to int: 0 and 255 pass, -1 and 256 count
    // as not given.
    if (!decimals || *decimals < 0 || *decimals > 255)
        return std::nullopt;
    return int(*decimals);
}

} // namespace

// --- Manifest --------------------------------------------------------------------

TonAssetsManifest TonAssetsManifest::fromJson(const QJsonObject &object)
{
    // Reads the strict form that toJson writes. The first bad entry throws, so a caller gets
    // either a complete manifest or none. Text as served must go through decodeManifest first,
    // which rewrites the tokens into this form.
    TonAssetsManifest manifest;
    manifest.schema = requiredText(object, kSchema);
    manifest.name = requiredText(object, kName);
    const QJsonValue version = object.value(kVersion);
    if (!version.isObject())
        fail(QStringLiteral("manifest \"version\" is no object"));
    const QJsonObject v = version.toObject();
    manifest.version = {requiredInteger(v, QStringLiteral("major")), requiredInteger(v, QStringLiteral("minor")),
                        requiredInteger(v, QStringLiteral("patch"))};
    for (const QJsonValue &keyword : requiredArray(object, kKeywords)) {
        if (!keyword.isString())
            fail(QStringLiteral("a manifest keyword is no text"));
        manifest.keywords.append(keyword.toString());
    }
    manifest.timestamp = requiredText(object, kTimestamp);
    const QJsonArray tokens = requiredArray(object, kTokens);
    // Checked before the reserve, so an overlong list costs no allocation here. decodeManifest has
    // its own check because it walks the list before calling this.
    if (tokens.size() > kMaxManifestTokens)
        fail(QStringLiteral("the manifest lists too many tokens"));
    manifest.tokens.reserve(tokens.size());
    for (const QJsonValue &token : tokens) {
        if (!token.isObject())
            fail(QStringLiteral("a manifest token is no object"));
        manifest.tokens.append(TokenContractAsset::fromJson(token.toObject()));
    }
    return manifest;
}

// Uses the same keys that fromJson requires and nests the version numbers the same way, so a field
// added on one side has to be added on the other.
QJsonObject TonAssetsManifest::toJson() const
{
    return QJsonObject{
        {kSchema, schema},
        {kName, name},
        {kVersion, QJsonObject{{QStringLiteral("major"), version.major},
                               {QStringLiteral("minor"), version.minor},
                               {QStringLiteral("patch"), version.patch}}},
        {kKeywords, QJsonArray::fromStringList(keywords)},
        {kTimestamp, timestamp},
        {kTokens, tokensToJson(tokens)},
    };
}

// Converts the served form to the stored one: every token gets its version as a name, the caller's
// network and a non-custom mark, then fromJson does the full reading. One malformed token refuses
// the whole manifest.
TonAssetsManifest decodeManifest(const QByteArray &text, const QString &networkGroup, const QString &networkType)
{
    // The size is tested before parsing, so an oversized answer is never turned into a document.
    if (text.size() > kMaxManifestBytes)
        fail(QStringLiteral("the manifest is too large"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON with an array at the top is refused here as well, since the keys below need an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(QStringLiteral("the manifest is no JSON object"));
    QJsonObject object = document.object();
    const QJsonArray served = requiredArray(object, kTokens);
    if (served.size() > kMaxManifestTokens)
        fail(QStringLiteral("the manifest lists too many tokens"));
    QJsonArray tokens;
    for (const QJsonValue &item : served) {
        if (!item.isObject())
            fail(QStringLiteral("a manifest token is no object"));
        QJsonObject token = item.toObject();
        const auto version = integerOf(token.value(kVersion));
        if (!version)
            fail(QStringLiteral("a manifest token's \"version\" is no integer"));
        // Only 4 selects the old standard; any other integer, for instance 1 or 5, becomes "Tip3".
        token.insert(kVersion, *version == 4 ? QStringLiteral("OldTip3v4") : QStringLiteral("Tip3"));
        // insert replaces an existing value, so the network, group and custom mark set here win
        // over the same keys in the served token.
        token.insert(QStringLiteral("networkType"), networkType);
        token.insert(QStringLiteral("networkGroup"), networkGroup);
        token.insert(QStringLiteral("isCustom"), false);
        // A refused logo costs the token only its picture: the key is removed and the token stays
        // in the list. A logo that is no text is passed on unchanged to the token's own reader.
        const QJsonValue logo = token.value(kLogo);
        if (logo.isString()) {
            if (const auto safe = safeLogoUrl(logo.toString()))
                token.insert(kLogo, *safe);
            else
                token.remove(kLogo);
        }
        tokens.append(token);
    }
    // `object` still holds the served tokens at this point; fromJson must see the rewritten ones.
    object.insert(kTokens, tokens);
    return TonAssetsManifest::fromJson(object);
}

QString moneyPattern(int decimals)
{
    // With 3 decimals the result is "0.###"; zero or a negative count gives "0" with no point.
    if (decimals < 1)
        return QStringLiteral("0");
    return QStringLiteral("0.") + QString(decimals, u'#');
}

// Accepts an https address with a host and no user name or password, or a qrc resource with a
// path; everything else gives nothing. The returned text is that of the trimmed, parsed address,
// not the raw input.
std::optional<QString> safeLogoUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    // Bundled resources are tested first because they have no host and would fail the https
    // conditions below.
    if (scheme == QLatin1String("qrc") && !parsed.path().isEmpty())
        return parsed.toString();
    if (scheme != QLatin1String("https") || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return std::nullopt;
    return parsed.toString();
}

// --- Lists ---------------------------------------------------------------------

QList<TokenContractAsset> cleanCustomTokens(const QList<TokenContractAsset> &system,
                                            const QList<TokenContractAsset> &custom)
{
    // Drops custom tokens that the system list already has, and those of the old version. Only the
    // address is matched, so a custom record with another name or symbol for a listed root goes
    // too. The order of the rest is kept.
    std::unordered_set<Address> listed;
    listed.reserve(system.size());
    for (const TokenContractAsset &token : system)
        listed.insert(token.address);
    QList<TokenContractAsset> kept;
    kept.reserve(custom.size());
    for (const TokenContractAsset &token : custom) {
        if (!listed.contains(token.address) && !isOldTip3(token))
            kept.append(token);
    }
    return kept;
}

QList<TokenContractAsset> mergeTokenLists(const QList<TokenContractAsset> &system,
                                          const QList<TokenContractAsset> &custom)
{
    // Custom tokens are added first and therefore lead the result. Only fully equal records are
    // merged: two that share an address but differ in a field both stay.
    QList<TokenContractAsset> merged;
    merged.reserve(custom.size() + system.size());
    // Positions in `merged` by address: equal values share an address.
    std::unordered_multimap<Address, qsizetype> seen;
    seen.reserve(custom.size() + system.size());
    // Compares a token just with the earlier ones at its address, which spares a scan of the whole
    // merged list for every entry. With custom A and system A, B, where both A records are equal,
    // the result is A, B.
    const auto add = [&](const TokenContractAsset &token) {
        const auto [first, last] = seen.equal_range(token.address);
        for (auto it = first; it != last; ++it) {
            if (merged[it->second] == token)
                return;
        }
        seen.emplace(token.address, merged.size());
        merged.append(token);
    };
    for (const TokenContractAsset &token : custom)
        add(token);
    for (const TokenContractAsset &token : system)
        add(token);
    // Runs after the comparisons, so those see the symbols as stored. Only the merged copy is
    // renamed; the lists passed in keep "ccWTON".
    for (TokenContractAsset &token : merged) {
        if (token.symbol == QLatin1String("ccWTON"))
            token.symbol = QStringLiteral("TON");
    }
    return merged;
}

// --- Service -------------------------------------------------------------------

// Default tokens: one run at a time; a trigger during a run asks for
// another once it ends.
struct AssetsService::Pending {
    bool running = false;
    bool again = false;
};

// The store subscriptions start here, before init, but onListsChanged returns early until a
// transport is set. Pending is shared so that a default-token run which outlives the service can
// still reset its flags.
AssetsService::AssetsService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(dependencies), m_pending(std::make_shared<Pending>())
{
    m_deps.store.systemTokensStream().subscribe(this, [this](const auto &) { onListsChanged(); });
    m_deps.store.customTokensStream().subscribe(this, [this](const auto &) { onListsChanged(); });
}

AssetsService::~AssetsService()
{
    // The listener captures a plain `this`, so it must be detached before the object goes. If init
    // never ran there is none to detach.
    if (m_transportListener)
        m_deps.transports.unlisten(m_transportListener);
}

void AssetsService::init()
{
    // A second call would register a second listener and overwrite the handle of the first, which
    // the destructor could then no longer detach.
    if (m_started)
        return;
    m_started = true;
    m_transportListener = m_deps.transports.listen([this](const SharedStrategy &strategy) { onTransport(strategy); });
    const auto defaults = [this](const auto &) { scheduleDefaultAssets(); };
    m_deps.defaults.currentConnectionIdStream().subscribe(this, defaults);
    m_deps.accounts.activeAccountStream().subscribe(this, defaults);
    // The two subscriptions react to the connection and the active account; this call covers the
    // state already present at start-up.
    scheduleDefaultAssets();
}

// Triggers the default-token run one second from now, through a single one-shot timer created on
// first use from the injected clock.
void AssetsService::scheduleDefaultAssets()
{
    if (!m_defaultsTimer) {
        m_defaultsTimer = m_deps.clock.createTimer();
        m_defaultsTimer->setSingleShot(true);
        connect(m_defaultsTimer.get(), &ClockTimer::timeout, this,
                [this] { runDefaultAssets(QPointer<AssetsService>(this)); });
    }
    // During a run only the flag is set and no timer started; runDefaultAssets schedules the
    // follow-up itself when it ends.
    if (m_pending->running) {
        m_pending->again = true;
        return;
    }
    m_defaultsTimer->start(std::chrono::seconds(1));
}

void AssetsService::onTransport(const SharedStrategy &strategy)
{
    // Stored before anything else, because onListsChanged reads the group from m_transport, and a
    // store change caused by the next call must already be seen under the new network.
    m_transport = strategy;
    updateSystemContracts(strategy);
    onListsChanged();
}

void AssetsService::updateSystemContracts(const SharedStrategy &strategy)
{
    if (!strategy || !strategy->network)
        return;
    const AppTransportStrategy &network = *strategy->network;
    const QString url = network.manifestUrl();
    // A network without a manifest has no system tokens, so any left in the store for its group
    // are cleared. Otherwise the download starts and is not awaited, and the stored list serves in
    // the meantime.
    if (url.trimmed().isEmpty()) {
        m_deps.store.clearSystemTokenContractAssets(network.networkGroup());
        return;
    }
    refreshSystemList(QPointer<AssetsService>(this), url, network.networkGroup(), network.networkType());
}

QCoro::Task<void> AssetsService::refreshSystemList(QPointer<AssetsService> self, QString url, QString group,
                                                   QString type)
{
    // The task is dropped by its caller, so failures have to end here. A failed download or decode
    // is logged and leaves the stored list as it was, since the store is written last.
    try {
        TonAssetsManifest manifest = co_await self->fetchManifest(url, group, type);
        if (!self)
            co_return;
        // Must come before the store update, which moves the tokens out of the manifest.
        for (const TokenContractAsset &token : manifest.tokens)
            registerToken(token);
        co_await self->m_deps.store.updateSystemTokenContractAssets(std::move(manifest.tokens));
    } catch (...) {
        qCCritical(lcAssets).noquote() << "_updateSystemContracts" << failureText(std::current_exception());
    }
}

QCoro::Task<TonAssetsManifest> AssetsService::fetchManifest(QString url, QString networkGroup, QString networkType)
{
    // The members are used only up to this wait; the decoding afterwards needs just the answer and
    // the by-value parameters, which live in the coroutine.
    const WalletHttpAnswer answer = co_await m_deps.http.get(QUrl(url));
    co_return decodeManifest(answer.body, networkGroup, networkType);
}

void AssetsService::onListsChanged()
{
    // Removing a custom token below changes the store, whose stream calls this method again. The
    // flag stops that nested call, so the list is merged and announced once, after the removals.
    if (m_cleaning || !m_transport)
        return;
    const QString group = groupOf(m_transport);
    const QList<TokenContractAsset> system = m_deps.store.getSystemTokenContractAssets(group);
    const QList<TokenContractAsset> custom = m_deps.store.getCustomTokenContractAssets(group);
    const QList<TokenContractAsset> kept = cleanCustomTokens(system, custom);
    // `kept` is a selection from `custom`, so equal sizes mean that nothing was dropped and the
    // store needs no change.
    if (kept.size() != custom.size()) {
        std::unordered_set<Address> keptAddresses;
        for (const TokenContractAsset &token : kept)
            keptAddresses.insert(token.address);
        m_cleaning = true;
        for (const TokenContractAsset &token : custom) {
            if (!keptAddresses.contains(token.address))
                m_deps.store.removeCustomTokenContractAsset(token);
        }
        m_cleaning = false;
    }
    // The merged list is set before the signal, because the slots of
    // allAvailableContractsForAccount read it while handling listsChanged.
    m_merged.add(mergeTokenLists(system, kept));
    emit listsChanged();
}

QList<TokenContractAsset> AssetsService::currentSystemTokenContractAssets() const
{
    return m_deps.store.getSystemTokenContractAssets(groupOf(m_transport));
}

std::optional<TokenContractAsset> AssetsService::maybeGetTokenContract(const Address &root,
                                                                       const SharedStrategy &transport) const
{
    // The group comes from the strategy passed in, which may differ from m_transport. Custom
    // tokens are searched before system ones, so a custom record wins where both lists have the
    // root.
    const QString group = groupOf(transport);
    for (const auto &list : {m_deps.store.getCustomTokenContractAssets(group),
                             m_deps.store.getSystemTokenContractAssets(group)}) {
        for (const TokenContractAsset &token : list) {
            if (token.address == root)
                return token;
        }
    }
    return std::nullopt;
}

namespace {

// Reads an unknown root from the network and stores it as a custom token, so the next request
// finds it without a lookup. The caller must have checked that the strategy has a network and a
// core. Every failure is logged and gives nothing, leaving the store untouched unless the store
// call itself failed.
QCoro::Task<std::optional<TokenContractAsset>> lookUpRoot(QPointer<AssetsService> self, ITokenRootLookup *roots,
                                                           TonRepository *tonRepository,
                                                           GeneralStorageService *store, Address root,
                                                           SharedStrategy transport)
{
    // The reference stays valid across the waits because the coroutine holds `transport` by value.
    const AppTransportStrategy &network = *transport->network;
    TokenContractAsset asset;
    asset.address = root;
    asset.networkType = network.networkType();
    asset.networkGroup = network.networkGroup();
    asset.isCustom = true;
    try {
        if (asset.networkType == QLatin1String("ton")) {
            const JettonRootData jetton = co_await roots->jettonRootDetails(root, transport->core);
            // The repository and the store are plain pointers taken from the service's
            // dependencies, so they are not used once the service is gone.
            if (!self)
                co_return std::nullopt;
            const TonTokenInfoDto info = co_await tonRepository->getTokenInfoDto(root);
            const JettonMetaData &content = jetton.content;
            // Each field is taken from the root's own content, then from the token info, then from
            // a fixed default. Declared decimals of 300 are implausible, so an info value of 9 is
            // used; with neither, the result is 0.
            asset.name = content.name.value_or(info.name.value_or(QStringLiteral("Unknown token")));
            asset.symbol = content.symbol.value_or(info.symbol.value_or(QStringLiteral("UNKNOWN")));
            asset.decimals = plausibleDecimals(content.decimals)
                                 .value_or(plausibleDecimals(info.decimals).value_or(0));
            asset.ownerAddress = jetton.adminAddress;
            // The content's "uri" names the metadata document, not a
            // picture: the logo is its "image".
            std::optional<QString> logo;
            if (content.image)
                logo = safeLogoUrl(*content.image);
            // The info picture is used also when the content has an image but safeLogoUrl refused
            // it. If both fail, the token has no logo.
            if (!logo && info.imageUrl)
                logo = safeLogoUrl(*info.imageUrl);
            asset.logoURI = logo;
        } else {
            const RootTokenContractDetails details = co_await roots->tip3RootDetails(root, transport->core);
            asset.name = details.name;
            asset.symbol = details.symbol;
            const auto decimals = plausibleDecimals(details.decimals);
            // Stricter than the branch above: there is no second source for the decimals, so a
            // value out of range ends the lookup through the catch below, before anything is
            // registered or stored.
            if (!decimals)
                throw RecordFormatError("the root's decimals are out of range");
            asset.decimals = *decimals;
            asset.version = details.version;
            asset.ownerAddress = details.ownerAddress;
            asset.totalSupply = details.totalSupply;
        }
        // Both branches may have waited since the last check, and the store is reached through a
        // plain pointer.
        if (!self)
            co_return std::nullopt;
        registerToken(asset);
        store->addCustomTokenContractAsset(asset);
    } catch (...) {
        qCCritical(lcAssets).noquote() << "getTokenContractAsset, " + root.address()
                                       << failureText(std::current_exception());
        co_return std::nullopt;
    }
    co_return asset;
}

} // namespace

QCoro::Task<std::optional<TokenContractAsset>> AssetsService::getTokenContractAsset(Address root,
                                                                                    SharedStrategy transport)
{
    // A stored record is answered without touching the network, even on a disposed transport. The
    // value goes in as a parameter because parameters are kept in the coroutine, while a lambda's
    // captures would end with the temporary lambda.
    if (auto known = maybeGetTokenContract(root, transport))
        return [](std::optional<TokenContractAsset> value) -> QCoro::Task<std::optional<TokenContractAsset>> {
            co_return value;
        }(std::move(known));
    // lookUpRoot dereferences the network without a check of its own, so this condition is its
    // precondition. A disposed transport gives nothing instead of starting a read.
    if (!transport || !transport->network || !transport->core || transport->core->disposed()
        || (transport->transport && transport->transport->disposed()))
        return []() -> QCoro::Task<std::optional<TokenContractAsset>> { co_return std::nullopt; }();
    return lookUpRoot(QPointer<AssetsService>(this), &m_deps.roots, &m_deps.tonRepository, &m_deps.store,
                      std::move(root), std::move(transport));
}

// --- Per-account streams ------------------------------------------------------------

namespace {

// Stops at the first entry named after the group; without one the result is empty, the same as for
// an account with no token wallets.
std::vector<Address> tokenRootsOf(const walletcore::keystore::KeyAccount &account, const QString &group)
{
    std::vector<Address> roots;
    for (const auto &[name, assets] : account.additionalAssets()) {
        if (name != group)
            continue;
        for (const auto &token : assets.tokenWallets)
            roots.push_back(token.rootTokenContract);
        break;
    }
    return roots;
}

// Resolves the roots in order, all lookups started before the first is
// awaited; none are dropped.
QCoro::Task<QList<TokenContractAsset>> resolveAll(QPointer<AssetsService> self, std::vector<Address> roots,
                                                  SharedStrategy transport)
{
    std::vector<QCoro::Task<std::optional<TokenContractAsset>>> lookups;
    lookups.reserve(roots.size());
    // A QCoro task starts running when it is called, so the lookups overlap. Awaiting them in
    // sequence still yields the records in the order of the roots, whichever finishes first.
    for (const Address &root : roots)
        lookups.push_back(self->getTokenContractAsset(root, transport));
    QList<TokenContractAsset> found;
    for (auto &lookup : lookups) {
        std::optional<TokenContractAsset> asset = co_await std::move(lookup);
        // A root without a record leaves no gap: if the second of three fails, the list holds the
        // first and the third.
        if (asset)
            found.append(std::move(*asset));
    }
    co_return found;
}

struct AccountView {
    bool hasAccount = false;
    std::vector<Address> roots;
};

// A missing seed list, an unknown account and an account without tokens all end with empty roots,
// which the callers treat alike. The roots are copied, so later changes to the seed list do not
// affect a lookup under way.
AccountView viewOf(IWalletAccounts &accounts, const Address &address, const QString &group)
{
    AccountView view;
    const auto &seeds = accounts.seedListStream().value();
    if (!seeds)
        return view;
    const auto account = seeds->findAccountByAddress(address);
    if (!account)
        return view;
    view.hasAccount = true;
    view.roots = tokenRootsOf(*account, group);
    return view;
}

// Emits a result only if it is still the latest. Each evaluation raises the shared counter and
// passes its number as `mine`: if evaluation 1 is still waiting when 2 starts, the counter reads 2
// and the result of 1 is dropped. The stream may also have gone during the wait, hence its
// QPointer.
template <typename T, typename Emit>
QCoro::Task<void> resolveAndEmit(QPointer<AssetsService> self, QPointer<ValueStream<std::optional<T>>> stream,
                                 std::shared_ptr<quint64> generation, quint64 mine, std::vector<Address> roots,
                                 SharedStrategy transport, Emit emitResult)
{
    QList<TokenContractAsset> enabled = co_await resolveAll(self, std::move(roots), std::move(transport));
    if (!self || !stream || *generation != mine)
        co_return; // a newer evaluation replaced this one
    stream->add(emitResult(std::move(enabled)));
}

} // namespace

// The stream starts with nullopt, meaning not known yet, as opposed to an empty list for an
// account without tokens. The caller owns the stream, and releasing it ends the updates.
std::shared_ptr<ValueStream<std::optional<QList<TokenContractAsset>>>>
AssetsService::contractsForAccount(Address address)
{
    using Stream = ValueStream<std::optional<QList<TokenContractAsset>>>;
    auto stream = std::make_shared<Stream>(std::nullopt);
    // The lambda keeps a plain pointer, as a shared one inside the stream's own connections would
    // keep the stream alive for good. Both connections use the stream as context, so they end with
    // it.
    Stream *target = stream.get();
    auto generation = std::make_shared<quint64>(0);
    auto evaluate = [self = QPointer<AssetsService>(this), target, generation, address] {
        // Raised before the early returns, so an evaluation that answers at once with an empty
        // list also cancels an older lookup still in flight.
        const quint64 mine = ++*generation;
        if (!self || !self->m_transport)
            return;
        const AccountView view = viewOf(self->m_deps.accounts, address, groupOf(self->m_transport));
        if (view.roots.empty()) {
            target->add(QList<TokenContractAsset>{});
            return;
        }
        resolveAndEmit<QList<TokenContractAsset>>(
            self, QPointer<Stream>(target), generation, mine, view.roots, self->m_transport,
            [](QList<TokenContractAsset> enabled) { return std::optional<QList<TokenContractAsset>>(std::move(enabled)); });
    };
    connect(this, &AssetsService::listsChanged, target, evaluate);
    connect(&m_deps.accounts.seedListStream(), &ValueStreamBase::changed, target, evaluate);
    evaluate();
    return stream;
}

// Works like contractsForAccount, but splits the tokens into those the account could still add and
// those it already has.
std::shared_ptr<ValueStream<std::optional<AvailableContracts>>>
AssetsService::allAvailableContractsForAccount(Address address)
{
    using Stream = ValueStream<std::optional<AvailableContracts>>;
    auto stream = std::make_shared<Stream>(std::nullopt);
    Stream *target = stream.get();
    auto generation = std::make_shared<quint64>(0);
    auto evaluate = [self = QPointer<AssetsService>(this), target, generation, address] {
        const quint64 mine = ++*generation;
        if (!self || !self->m_transport)
            return;
        const QList<TokenContractAsset> merged = self->m_merged.value();
        const AccountView view = viewOf(self->m_deps.accounts, address, groupOf(self->m_transport));
        if (view.roots.empty()) {
            // Without enabled roots nothing needs resolving, so the whole merged list is available
            // at once.
            target->add(AvailableContracts{merged, {}});
            return;
        }
        const std::unordered_set<Address> enabledRoots(view.roots.begin(), view.roots.end());
        QList<TokenContractAsset> available;
        // With A, B and C merged and roots B and D, A and C are available. B and D are resolved as
        // enabled, D by a lookup if it is in neither stored list.
        for (const TokenContractAsset &token : merged) {
            if (!enabledRoots.contains(token.address))
                available.append(token);
        }
        resolveAndEmit<AvailableContracts>(self, QPointer<Stream>(target), generation, mine, view.roots,
                                           self->m_transport, [available](QList<TokenContractAsset> enabled) {
                                               // `available` is the copy made when this evaluation
                                               // began; a list change in the meantime starts a
                                               // newer evaluation, which replaces this one.
                                               return std::optional<AvailableContracts>(
                                                   AvailableContracts{available, std::move(enabled)});
                                           });
    };
    connect(this, &AssetsService::listsChanged, target, evaluate);
    connect(&m_deps.accounts.seedListStream(), &ValueStreamBase::changed, target, evaluate);
    evaluate();
    return stream;
}

// --- Default tokens --------------------------------------------------------------

QStringList AssetsService::getDefaultActiveAssets(const Address &account)
{
    return m_deps.store.getDefaultActiveAssets(account);
}

void AssetsService::updateDefaultActiveAssets(const Address &account, const QStringList &roots)
{
    m_deps.store.updateDefaultActiveAssets(account, roots);
}

QCoro::Task<void> AssetsService::runDefaultAssets(QPointer<AssetsService> self)
{
    if (!self)
        co_return;
    // Held apart from the service, because the running flag is still reset after the wait when the
    // service may be gone.
    std::shared_ptr<Pending> pending = self->m_pending;
    if (pending->running) {
        pending->again = true;
        co_return;
    }
    pending->running = true;
    // Triggers up to this point are covered by the run that starts now; only later ones ask for
    // another.
    pending->again = false;
    // An exception must not skip the reset below: with `running` stuck at true, no later run would
    // start.
    try {
        co_await self->updateDefaultAssets();
    } catch (...) {
        qCCritical(lcAssets).noquote() << "updateDefaultAssets" << failureText(std::current_exception());
    }
    pending->running = false;
    // A change while this run was busy gets its own run, a second later.
    if (self && pending->again) {
        pending->again = false;
        self->scheduleDefaultAssets();
    }
}

QCoro::Task<void> AssetsService::updateDefaultAssets()
{
    QPointer<AssetsService> self(this);
    const QList<Address> defaults = self->m_deps.defaults.currentDefaultTokens();
    // These references point into the streams and are read only before the first wait; the wallet
    // address is copied for use after it.
    const auto &active = self->m_deps.accounts.activeAccountStream().value();
    const auto &seeds = self->m_deps.accounts.seedListStream().value();
    if (defaults.isEmpty() || !active || !seeds)
        co_return;
    const Address wallet = active->address();
    if (!seeds->findAccountByAddress(wallet))
        co_return;
    // The stored record decides, not the account's present wallets, so a default token that was
    // added once and then removed is not added again while the record keeps it.
    std::unordered_set<Address> already;
    for (const QString &text : self->m_deps.store.getDefaultActiveAssets(wallet))
        already.insert(Address(text));
    std::vector<Address> added;
    QStringList texts;
    for (const Address &root : defaults) {
        if (already.contains(root))
            continue;
        // Also catches duplicates within the defaults: with A recorded and defaults A, B, B, only
        // one B is added.
        already.insert(root);
        added.push_back(root);
        texts.append(root.address());
    }
    if (added.empty())
        co_return;
    co_await self->m_deps.accounts.addTokenWallets(wallet, added);
    if (!self)
        co_return;
    // Recorded only after the wallets were added. If adding throws, this is skipped and a later
    // run tries the same tokens again.
    self->m_deps.store.updateDefaultActiveAssets(wallet, texts);
}

// Reads the service's list at the time of the call and narrows each record to four fields, in the
// same order. The copy does not follow later changes.
std::vector<SystemTokenContract> AssetsSystemTokens::currentSystemTokenContractAssets() const
{
    std::vector<SystemTokenContract> tokens;
    for (const TokenContractAsset &token : m_assets.currentSystemTokenContractAssets())
        tokens.push_back(SystemTokenContract{token.name, token.symbol, token.decimals, token.address});
    return tokens;
}

} // namespace quelt::kestrom
