#pragma once

#include <QString>
#include <QUrl>

class QSettings;

namespace quelt {

// Where the Ethereum and Tron clients send their requests, and where token
// logos come from. They are settings so that a deployment (or a test) can
// point them elsewhere; the access keys have no built-in value.
struct ChainSettings {
    // The hosted Ethereum JSON-RPC service; the endpoint is the host, "/v3/"
    // and the project id.
    QString ethereumHost = QStringLiteral("https://mainnet.infura.io");
    QString ethereumProjectId;
    // The root of the public token-logo repository served as raw files.
    QString tokenLogoBase = QStringLiteral("https://raw.githubusercontent.com/trustwallet/assets/master/");
    // The Tron full-node HTTP API; its JSON-RPC endpoint is "/jsonrpc" under it.
    QString tronHost = QStringLiteral("https://api.trongrid.io");
    QString tronApiKey;
    // The TRX coin's logo on the Tron explorer's static host.
    QString trxLogoUrl = QStringLiteral("https://static.tronscan.org/production/logo/trx.png");
    // The Tron block explorer; its pages are "/#/transaction/<id>" and
    // "/#/address/<base58>" under it.
    QString tronExplorerBase = QStringLiteral("https://tronscan.org");

    QUrl ethereumEndpoint() const;
    QUrl tronHttpBase() const;
    QUrl tronJsonRpcEndpoint() const;
    // The token-logo base followed by the Ethereum assets path.
    QString ethereumAssetsBase() const;
    // The token-logo base with exactly one trailing "/".
    QString tokenLogoRoot() const;

    // Reads "ethereum_host", "ethereum_project_id", "token_logo_base",
    // "tron_host", "tron_api_key", "trx_logo_url" and
    // "tron_explorer_base", keeping the defaults
    // for missing values.
    static ChainSettings fromPreferences(const QSettings &preferences);
};

} // namespace quelt
