#pragma once

#include "Timeline.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// The share of an assistant's allowance that the user has used, as the
// assistant publishes it in its room: "limit" and "usage", both integers in
// the assistant's own unit. Only the ratio is shown.
struct RoomQuota {
    double limit = 0;
    double usage = 0;

    static inline const QString kEventType = QStringLiteral("ever.room.quota");

    // An absent key reads as 0; a value that is present but not an integer
    // (a fraction, a text, anything else) empties both.
    static RoomQuota fromContent(const QJsonObject &content);
    // The newest quota event among a timeline's events (newest first); an
    // empty quota when there is none.
    static RoomQuota newest(const QList<matrix::TimelineEvent> &newestFirst);

    // The bar's value, clamped to 0..1; nothing (no bar) while the limit is
    // not above 0.
    std::optional<double> fraction() const;

    bool operator==(const RoomQuota &) const = default;
};

} // namespace quelt
