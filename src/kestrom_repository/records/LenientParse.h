#pragma once

#include <AmountParser.h>

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quelt::kestrom {

// Readers of numbers in network presets and web pages' requests, where a
// number may arrive as a number or as its text. None of them throws.

// An optionally signed decimal integer of any size; nothing for nothing or
// for text that is not one (reported on the debug log).
std::optional<MinorUnits> parseBigIntOrNull(const std::optional<QString> &text);

// A number truncated toward zero, or a text spelling an integer; nothing
// for anything else, for fractional text and for values beyond 64 bits.
std::optional<qint64> parseToInt(const QJsonValue &value);

// A number as it is, or a text spelling a number ("1e3"); nothing for
// anything else.
std::optional<double> parseToDouble(const QJsonValue &value);

} // namespace quelt::kestrom
