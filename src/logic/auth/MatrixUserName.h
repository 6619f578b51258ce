#pragma once

#include <QString>

namespace quelt {

// The user name of a full user id: what precedes the first ":" (so that a
// server part with a port stays whole), without the leading "@"
// ("@u:host:8448" gives "u"). Throws std::invalid_argument("Pattern
// matching error") for an id without a name or without a server part.
QString matrixUserName(const QString &userId);

} // namespace quelt
