#pragma once

// What the token chooser of a gated group works out from the user's input:
// the minimum amount typed for a token, its message, and the token search.

#include "CreateGroupModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelt::room {

// The line under a token's name: its chain, except that the VENOM coin
// reads "Venom".
QString tokenChainLabel(const GateToken &token);

// The tokens whose name, chain display name or symbol contains the query,
// ignoring case, in the given order; an empty query keeps every token.
QList<GateToken> filterTokens(const QList<GateToken> &tokens, const QString &query);

// The typed minimum at the token's decimals ("," reads as ".", a lone point
// as 0, extra digits round half away from zero), with its display text
// (trailing fractional zeros dropped); nullopt when the text has no value.
std::optional<TokenAmount> readTokenAmount(const QString &text, int decimals);

enum class AmountProblem { None, Required, InvalidFormat, OutOfRange };

// What the amount field says about the text for the chosen token: empty or
// blank text is required; a value must be above zero and within the balance.
AmountProblem amountProblem(const QString &text, const GateToken &token);

// Where a token row's coin icon is fetched from: the token's icon only when
// it is an https address with a host (fetched without credentials); empty
// otherwise, and the row shows the symbol's letter.
QString tokenIconAddress(const GateToken &token);

// A chosen token's balance in smallest units.
MinorUnits tokenBalance(const GateToken &token);

} // namespace quelt::room
