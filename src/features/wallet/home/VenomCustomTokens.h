#pragma once

#include <records/TokenRecords.h>

#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// Tokens of the Venom network that the program knows beside the network's
// own list.
const QList<kestrom::TokenContractAsset> &venomCustomTokens();
// The entry with that root, in any of the address's forms.
std::optional<kestrom::TokenContractAsset> venomCustomToken(const walletcore::Address &root);

} // namespace quelt
