#pragma once

#include "TronRepository.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// A row of the built-in list of well-known Ethereum tokens.
struct WhiteListEthereumToken {
    QString address; // EIP-55
    QString name;
    QString symbol;
    // The token-logo repository has no image for it.
    bool noIcon = false;
};

struct WhiteListTronRow {
    QString contract; // Base58Check
    QString name;
    QString symbol;
};

// The Ethereum tokens offered for following, in their display order.
const QList<WhiteListEthereumToken> &ethereumWhiteList();
// The entry whose address text equals the given text exactly.
std::optional<WhiteListEthereumToken> findEthereumListed(const QString &address);

// The Tron tokens offered for following, in their display order. Names are
// not unique in this list: the contract is the key.
const QList<WhiteListTronRow> &tronWhiteListRows();
// The same rows with their logos under the token-logo base.
QList<WhiteListTronToken> tronWhiteList(const QString &logoBase);

} // namespace quelt
