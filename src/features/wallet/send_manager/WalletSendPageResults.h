#pragma once

#include "WalletSendResult.h"

#include <QVariant>

#include <optional>

namespace quelt::sendmanager {

// The send pages hand their result back as a map ("transaction", "amount",
// "symbol", "comment", "tokenImageUrl"); the report is rebuilt from those
// pieces, never from a page's finished text, so that its escaping is the
// report's own. None when the map lacks the transaction.
std::optional<WalletSendResult> ethereumResultFrom(const QVariant &pageResult, const QString &destination);
std::optional<WalletSendResult> tronResultFrom(const QVariant &pageResult, const QString &destination);

// The Everscale/Venom popup hands back its own result object (a coin or
// token transfer, or an NFT transfer); the report takes its pieces. None
// for anything else.
std::optional<WalletSendResult> everResultFrom(const QVariant &pageResult);

} // namespace quelt::sendmanager
