#pragma once

#include <QString>

namespace quelt {

// The text of an unread badge: nothing for no messages (or a count that
// cannot be one), the number below a thousand, else thousands with one
// decimal after a comma and "K" (1500 -> "1,5K").
QString countToString(qint64 count);

} // namespace quelt
