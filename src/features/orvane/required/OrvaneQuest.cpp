/*
 * Turns the body of a quest-list answer into records, and records into the rows of the task list.
 * readQuestsAnswer runs one Reader over the bytes: document walks the root object, readList the
 * elements of "quests", and take judges a record once its fields are in. Faults in the list are
 * stored until the whole body has been read, because a later "quests" member may replace the list.
 * kQuestOrder gives both the types to recognise and the order of the rows buildTasks makes.
 */
#include "OrvaneQuest.h"

#include "StrictJsonCursor.h"

#include <string_view>
#include <vector>

namespace quelt::orvane {

namespace {

// What of a value found in place of the list is kept for the log.
constexpr qsizetype kFoundLimit = 200;

using Kind = JsonKind;

// The quest list of one "quests" member: its records, or the first fault
// that fails the load if this member turns out to be the one that counts (a
// repeated key reads as its last occurrence, as JSON readers do).
struct ListRead {
    QList<OrvaneQuest> quests;
    // Holds the first fault only; once it is set, later elements are still read through but no
    // longer taken.
    std::optional<QString> fault;
};

// A strict JSON reader over the body's bytes that builds nothing it is not
// asked for: values are checked and stepped over, and only the quest list's
// records are taken apart.
class Reader : private StrictJsonCursor<QuestsFormatError> {
public:
    explicit Reader(QByteArrayView input) : StrictJsonCursor(input)
    {
        // Filled in the order of kQuestOrder, so that in take an index into m_names is also an
        // index into kQuestOrder.
        for (OrvaneQuestType type : kQuestOrder)
            m_names.push_back(questTypeName(type));
    }

    QuestsAnswer document()
    {
        skipSpace();
        QuestsAnswer answer;
        std::optional<ListRead> list;
        // A begin of -1 says that the last "quests" seen was a list or that none came. With
        // {"quests":[1],"quests":7} the list and its fault are dropped and 7 is what was found;
        // the other way round the list counts and its fault is thrown.
        qsizetype foundBegin = -1;
        qsizetype foundEnd = -1;
        std::optional<QString> rootFault;
        if (peek() == '{') {
            members([&](std::string_view key) {
                if (key != "quests") {
                    skipValue(1);
                } else if (peek() == '[') {
                    list = readList();
                    foundBegin = -1;
                } else {
                    list.reset();
                    foundBegin = position();
                    skipValue(1);
                    foundEnd = position();
                }
            });
        } else {
            // The levels passed down are 0 for the root, 1 for its members, 2 for list elements
            // and 3 for a record's fields. A null root is no fault and ends as found "null".
            const Kind root = skipValue(0);
            if (root != Kind::null)
                rootFault = jsonWrongType("body", root, "Map<String, dynamic>?");
        }
        // Runs before any stored fault is thrown, so what it rejects is reported first.
        finish();
        if (rootFault)
            throw QuestsFormatError(rootFault->toStdString());
        if (list) {
            if (list->fault)
                throw QuestsFormatError(list->fault->toStdString());
            answer.listed = true;
            answer.quests = std::move(list->quests);
            return answer;
        }
        if (foundBegin < 0) {
            answer.found = QStringLiteral("null");
        } else {
            answer.found = source(foundBegin, foundEnd);
            if (answer.found.size() > kFoundLimit)
                answer.found = answer.found.left(kFoundLimit) + QStringLiteral("…");
        }
        return answer;
    }

private:
    ListRead readList()
    {
        ListRead list;
        elements([&] {
            if (peek() != '{') {
                const Kind element = skipValue(2);
                if (!list.fault)
                    list.fault = jsonWrongType("quests", element, "Map<String, dynamic>");
                return;
            }
            JsonScalar type, passed, started, address;
            // The type may come after the other fields, so nothing can be judged until the object
            // ends. A repeated key overwrites its earlier value.
            members([&](std::string_view key) {
                if (key == "type")
                    type = scalar(3);
                else if (key == "passed")
                    passed = scalar(3);
                else if (key == "started_at")
                    started = scalar(3);
                else if (key == "address")
                    address = scalar(3);
                else
                    skipValue(3);
            });
            if (!list.fault)
                take(list, type, passed, started, address);
        });
        return list;
    }

    void take(ListRead &list, const JsonScalar &type, const JsonScalar &passed, const JsonScalar &started,
              const JsonScalar &address)
    {
        // A record without a text type is passed over like one of an unknown type, its other
        // fields unjudged: {"type":"other","passed":1} is no fault.
        if (type.kind != Kind::string)
            return;
        std::optional<OrvaneQuestType> known;
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (type.text == m_names[i]) {
                known = kQuestOrder[i];
                break;
            }
        }
        if (!known)
            return;
        OrvaneQuest quest;
        quest.type = *known;
        // From here on the type is known, so a missing "passed" or "started_at" is as much a fault
        // as one of the wrong kind. The start time is only checked, not kept.
        if (passed.kind != Kind::boolean) {
            list.fault = jsonWrongType("passed", passed.kind, "bool");
            return;
        }
        quest.passed = passed.boolean;
        // Any integer literal is an int to the server's readers, however long.
        if (started.kind != Kind::integer) {
            list.fault = jsonWrongType("started_at", started.kind, "int");
            return;
        }
        // An address on another type is ignored whatever its kind. For a participant, absent and
        // null both leave the optional empty.
        if (*known == OrvaneQuestType::participant && address.kind != Kind::missing) {
            if (address.kind == Kind::string) {
                quest.address = address.text;
            } else if (address.kind != Kind::null) {
                list.fault = jsonWrongType("address", address.kind, "String?");
                return;
            }
        }
        list.quests.append(std::move(quest));
    }

    std::vector<QString> m_names;
};

} // namespace

QString questTypeName(OrvaneQuestType type)
{
    // A new type needs a case here and in taskImage, and a place in kQuestOrder, without which it
    // is neither read nor listed.
    switch (type) {
    case OrvaneQuestType::wallet: return QStringLiteral("wallet");
    case OrvaneQuestType::participant: return QStringLiteral("participant");
    case OrvaneQuestType::room2: return QStringLiteral("room2");
    case OrvaneQuestType::room1: return QStringLiteral("room1");
    case OrvaneQuestType::room3: return QStringLiteral("room3");
    }
    return {};
}

std::optional<OrvaneQuestType> questTypeFromName(QStringView name)
{
    // Goes through questTypeName, so both directions agree; the match is exact, and "Wallet" gives
    // nothing.
    for (OrvaneQuestType type : kQuestOrder) {
        if (name == questTypeName(type))
            return type;
    }
    return std::nullopt;
}

QString taskStatusName(OrvaneTaskStatus status)
{
    switch (status) {
    case OrvaneTaskStatus::open: return QStringLiteral("open");
    case OrvaneTaskStatus::completed: return QStringLiteral("completed");
    case OrvaneTaskStatus::disabled: return QStringLiteral("disabled");
    }
    return {};
}

QString taskImage(OrvaneQuestType type)
{
    switch (type) {
    case OrvaneQuestType::wallet: return QStringLiteral("assets/images/orvane/task_create_wallet.png");
    case OrvaneQuestType::participant: return QStringLiteral("assets/images/orvane/task_confirm_wallet.png");
    case OrvaneQuestType::room1: return QStringLiteral("assets/images/orvane/task_join_room_1.png");
    case OrvaneQuestType::room2: return QStringLiteral("assets/images/orvane/task_join_room_2.png");
    case OrvaneQuestType::room3: return QStringLiteral("assets/images/orvane/task_join_room_3.png");
    }
    return {};
}

JsonNumberKind classifyJsonNumber(QByteArrayView s)
{
    // Follows the JSON number grammar from left to right, with i as the next unread byte. Nothing
    // is converted, so the length of the literal does not matter.
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
    if (i < n && s[i] == '-')
        ++i;
    if (!digit(i))
        return JsonNumberKind::invalid;
    // A leading zero stands alone: "01" stops after the 0 and fails the final length check, while
    // "-0" passes as an integer.
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    bool integer = true;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digit(i))
            return JsonNumberKind::invalid;
        while (digit(i))
            ++i;
        integer = false;
    }
    // An exponent makes it a fraction even where the value is whole, as in "1e2".
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return JsonNumberKind::invalid;
        while (digit(i))
            ++i;
        integer = false;
    }
    if (i != n)
        return JsonNumberKind::invalid;
    return integer ? JsonNumberKind::integer : JsonNumberKind::fraction;
}

QuestsAnswer readQuestsAnswer(const QByteArray &body)
{
    // The structure is ASCII, so a byte beyond it is only allowed inside a
    // string, where the reader checks that it is UTF-8.
    return Reader(body).document();
}

QList<OrvaneTask> buildTasks(const QList<OrvaneQuest> &quests)
{
    // Any passed wallet record unlocks the other steps, while the wallet's own row follows its
    // first record: with wallet false and then true, that row is open, and so is a room without a
    // record.
    bool walletPassed = false;
    for (const OrvaneQuest &quest : quests) {
        if (quest.type == OrvaneQuestType::wallet && quest.passed) {
            walletPassed = true;
            break;
        }
    }
    QList<OrvaneTask> tasks;
    tasks.reserve(qsizetype(kQuestOrder.size()));
    for (OrvaneQuestType type : kQuestOrder) {
        OrvaneTask task;
        task.type = type;
        task.image = taskImage(type);
        const OrvaneQuest *record = nullptr;
        for (const OrvaneQuest &quest : quests) {
            if (quest.type == type) {
                record = &quest;
                break;
            }
        }
        if (record) {
            // A record that is not passed opens its step even when the wallet step is not passed.
            task.status = record->passed ? OrvaneTaskStatus::completed : OrvaneTaskStatus::open;
            if (type == OrvaneQuestType::participant)
                task.address = record->address;
        } else {
            // With no records at all the wallet is open and the other four are disabled.
            task.status = type == OrvaneQuestType::wallet || walletPassed ? OrvaneTaskStatus::open
                                                                          : OrvaneTaskStatus::disabled;
        }
        tasks.append(std::move(task));
    }
    return tasks;
}

} // namespace quelt::orvane
