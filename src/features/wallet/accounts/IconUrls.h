#pragma once

#include <QString>

namespace quelt {

// The form of a remote icon address the wallet will load: https only and
// without user credentials in it, so that a token list or a contract cannot
// make the program fetch plain-text or authenticated addresses. Anything
// else gives an empty text (the view then shows the symbol instead).
QString loadableIconUrl(const QString &url);

} // namespace quelt
