#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt::orvane {

// One quest room of an epoch: activity there earns the user Doruv.
struct OrvaneSocialRoom {
    qint64 id = 0;
    // The Matrix room id, as the server sent it (any text).
    QString roomId;
    qint64 points = 0;
    bool completed = false;
    bool started = false;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    std::optional<QString> title;

    bool operator==(const OrvaneSocialRoom &) const = default;
};

// One season of the social quests, with its rooms in the server's order.
struct OrvaneSocialEpoch {
    qint64 id = 0;
    QDateTime startDate;
    QDateTime endDate;
    bool completed = false;
    bool started = false;
    QList<OrvaneSocialRoom> rooms;
    qint64 totalPoints = 0;
    std::optional<QString> title;

    bool operator==(const OrvaneSocialEpoch &) const = default;
};

// An epochs body that cannot be read: the load fails as a whole.
class SocialEpochsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The homeserver does not know the quest API's paths: it has no quests.
class QuestApiMissingError : public SocialEpochsFormatError {
public:
    QuestApiMissingError() : SocialEpochsFormatError("the homeserver has no quest API") {}
};

// Limits on what one answer may hold; a larger answer fails rather than
// filling memory.
struct SocialEpochsLimits {
    qsizetype maxEpochs = 10'000;
    qsizetype maxRooms = 200'000;
};

// Reads the epochs body: one UTF-8 JSON array of epoch objects. Integers are
// integer literals within 64 bits (a fraction or an exponent fails); dates
// are whole seconds since 1970 whose milliseconds lie within ±8.64e15 (the
// range of date-times), read as UTC instants (shown in local time). A required
// key that is missing or null, a value of the wrong type, or a body that is
// no array fails with SocialEpochsFormatError; unknown keys are skipped.
QList<OrvaneSocialEpoch> readSocialEpochs(QByteArrayView body, SocialEpochsLimits limits = {});

// The milliseconds of a date given in whole seconds, or nothing when they
// fall outside the range of date-times.
std::optional<qint64> secondsToMilliseconds(qint64 seconds);

} // namespace quelt::orvane
