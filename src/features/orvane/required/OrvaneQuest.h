#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace quelt::orvane {

// The five required first steps, in the order the track and the list show
// them (the news room before the talks room).
enum class OrvaneQuestType { wallet, participant, room2, room1, room3 };
enum class OrvaneTaskStatus { open, completed, disabled };

inline constexpr std::array<OrvaneQuestType, 5> kQuestOrder{OrvaneQuestType::wallet, OrvaneQuestType::participant,
                                                            OrvaneQuestType::room2, OrvaneQuestType::room1,
                                                            OrvaneQuestType::room3};

// The name the quest server gives the type ("wallet", "room2", …).
QString questTypeName(OrvaneQuestType type);
std::optional<OrvaneQuestType> questTypeFromName(QStringView name);
QString taskStatusName(OrvaneTaskStatus status);
// The picture of a task row, as a path below the feature's resources.
QString taskImage(OrvaneQuestType type);

// One record of the server's answer.
struct OrvaneQuest {
    OrvaneQuestType type = OrvaneQuestType::wallet;
    bool passed = false;
    // Only a participant record carries one.
    std::optional<QString> address;
};

// One row of the task list.
struct OrvaneTask {
    OrvaneTaskStatus status = OrvaneTaskStatus::disabled;
    OrvaneQuestType type = OrvaneQuestType::wallet;
    QString image;
    std::optional<QString> address;

    bool operator==(const OrvaneTask &) const = default;
};

// A body the quest list cannot be read from: the load fails as a whole.
class QuestsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a quest-list body says: the known records in the order sent, or,
// when "quests" is no array, the value found there (bounded, "null" when
// absent) and no records.
struct QuestsAnswer {
    bool listed = false;
    QList<OrvaneQuest> quests;
    QString found;
};

// Reads a quest-list body: one UTF-8 JSON value that is an object or null.
// Throws QuestsFormatError for anything else, for a "quests" element that is
// no object, and for a known record whose "passed" is no boolean, whose
// "started_at" is no integer literal or whose participant "address" is
// neither text nor null. Records of other types are skipped unread.
QuestsAnswer readQuestsAnswer(const QByteArray &body);

// Exactly five tasks in the fixed order: the first record of a type decides
// its status; a type without a record is open for the wallet, and for the
// others open only when a passed wallet record came.
QList<OrvaneTask> buildTasks(const QList<OrvaneQuest> &quests);

// How the quest server's JSON numbers are told apart: an integer is written
// without a fraction or an exponent ("-0" and integers beyond 2^53 included).
enum class JsonNumberKind { integer, fraction, invalid };
JsonNumberKind classifyJsonNumber(QByteArrayView literal);

} // namespace quelt::orvane
