#pragma once

// The wallet layer's small API clients over the shared HTTP client: the
// network-presets file repository, the token-info API of the "ton" network,
// and the per-network token and gasless APIs that follow the current
// transport. Every base URL is a setting.

#include <TokenWalletStores.h>
#include <TransportStrategy.h>
#include <WalletHttpClients.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quelt::kestrom {

class TransportRepositoryImpl;

// Where the wallet's plain HTTP services are.
struct WalletApiSettings {
    // The folder of the network-presets files; https, or http to a
    // loopback host (tests).
    QString presetsBaseUrl = QStringLiteral("https://presets.quelt.app/wallet");
    // The token-info API of the "ton" network.
    QString tokenInfoBaseUrl = QStringLiteral("https://tokens.quelt.app");
};

// An API client's base URL: its own when absolute; resolved against the
// shared client's base when relative; the shared client's base when empty
// or blank. The shared client has no base of its own unless one is given,
// so an empty or relative base gives an invalid URL, which fails requests.
QUrl resolveApiBaseUrl(const QString &own, const QUrl &sharedBase = {});

// The base followed by "/" and a path that is already encoded.
QUrl apiUrl(const QUrl &base, const QString &encodedPath);

// A presets base URL the reader may fetch from: https, or plain http only
// to a loopback host. The presets pick the endpoints and price APIs the
// wallet trusts, and the file carries no signature.
bool isAllowedPresetsBaseUrl(const QUrl &url);

class PresetsApi {
public:
    // Throws std::invalid_argument for a base URL isAllowedPresetsBaseUrl
    // refuses.
    PresetsApi(WalletHttpClient &http, const QString &baseUrl);

    // The text of the file; an empty body is an empty text. Throws
    // WalletCoreError for every failure of the request.
    QCoro::Task<QString> getPresetConfig(QString fileName);

private:
    WalletHttpClient &m_http;
    QUrl m_base;
};

// A jetton master's details as the token-info API gives them.
struct TonTokenInfoDto {
    walletcore::Address address;
    std::optional<QString> name;
    std::optional<QString> symbol;
    std::optional<int> decimals;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    bool operator==(const TonTokenInfoDto &) const = default;

    // Throws RecordFormatError without a text "address", or for a field of
    // another type than text (numbers for "decimals") or null.
    static TonTokenInfoDto fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

class TonApi {
public:
    TonApi(WalletHttpClient &http, const QString &baseUrl);
    // GET "/token/<address>"; the address goes in the path as given.
    // Throws WalletCoreError for a failed request, RecordFormatError for a
    // body that is no token-info object.
    QCoro::Task<TonTokenInfoDto> getTokenInfo(QString address);

private:
    WalletHttpClient &m_http;
    QUrl m_base;
};

// The token-info lookup of the jetton subscriber.
class TonRepository final : public ITokenInfoLookup {
public:
    explicit TonRepository(TonApi &api) : m_api(api) {}
    // The address text exactly as held, never converted to raw form.
    QCoro::Task<TonTokenInfoDto> getTokenInfoDto(walletcore::Address address);
    QCoro::Task<TokenInfo> getTokenInfo(walletcore::Address rootTokenContract) override;

private:
    TonApi &m_api;
};

// A per-network API client: only its base URL is known to this program.
class NetworkApiClient {
public:
    NetworkApiClient(WalletHttpClient &http, const QString &baseUrl)
        : m_http(http), m_base(resolveApiBaseUrl(baseUrl))
    {
    }
    const QUrl &baseUrl() const { return m_base; }

private:
    WalletHttpClient &m_http;
    QUrl m_base;
};

// Keeps a client of the current network's token API ("tokenApiBaseUrl") or
// gasless API ("gaslessApiBaseUrl"), made anew whenever the value changes.
class NetworkApiRepository {
public:
    enum class Api { token, gasless };
    NetworkApiRepository(Api api, WalletHttpClient &http) : m_api(api), m_http(http) {}
    ~NetworkApiRepository();

    // Starts following the current transport.
    void init(TransportRepositoryImpl &transports);
    // The client for the current value; none before the first, and for the
    // gasless API while no network names one.
    const std::shared_ptr<NetworkApiClient> &client() const { return m_client; }

private:
    void follow(const SharedStrategy &strategy);

    Api m_api;
    WalletHttpClient &m_http;
    TransportRepositoryImpl *m_transports = nullptr;
    int m_listener = -1;
    bool m_heard = false;
    std::optional<QString> m_value;
    std::shared_ptr<NetworkApiClient> m_client;
};

class TokenRepository final : public NetworkApiRepository {
public:
    explicit TokenRepository(WalletHttpClient &http) : NetworkApiRepository(Api::token, http) {}
};

class GaslessRepository final : public NetworkApiRepository {
public:
    explicit GaslessRepository(WalletHttpClient &http) : NetworkApiRepository(Api::gasless, http) {}
};

} // namespace quelt::kestrom
