// How a quest-list body becomes the five tasks: the status table, the
// bodies that fail the load, and the number literals told apart the way an
// independent JSON reader (Python's) tells them.

#include "OrvaneQuest.h"

#include <QFileInfo>
#include <QProcess>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace quelt::orvane;

namespace {

// "w+ p- r2+" style summary of the five statuses in order: o open, c
// completed, d disabled.
std::string statuses(const QList<OrvaneTask> &tasks)
{
    std::string out;
    for (const OrvaneTask &task : tasks) {
        out += task.status == OrvaneTaskStatus::open ? 'o' : task.status == OrvaneTaskStatus::completed ? 'c' : 'd';
    }
    return out;
}

QList<OrvaneTask> tasksOf(const QByteArray &body)
{
    const QuestsAnswer answer = readQuestsAnswer(body);
    EXPECT_TRUE(answer.listed) << body.toStdString();
    return buildTasks(answer.quests);
}

QByteArray record(const char *type, const char *passed, const char *extra = "")
{
    return QByteArray("{\"type\":\"") + type + "\",\"passed\":" + passed + ",\"started_at\":1700000000" + extra + "}";
}

QByteArray body(std::initializer_list<QByteArray> records)
{
    QByteArray out = "{\"quests\":[";
    bool first = true;
    for (const QByteArray &r : records) {
        if (!first)
            out += ',';
        out += r;
        first = false;
    }
    return out + "]}";
}

} // namespace

TEST(OrvaneQuestStatus, TheAnswerAloneDecidesEachOfTheFiveSteps)
{
    const struct {
        const char *name;
        QByteArray body;
        std::string expected; // wallet, participant, room2, room1, room3
    } cases[] = {
        {"no records", body({}), "odddd"},
        {"wallet open, nothing else", body({record("wallet", "false")}), "odddd"},
        {"wallet passed, nothing else", body({record("wallet", "true")}), "coooo"},
        {"wallet passed, participant open", body({record("wallet", "true"), record("participant", "false")}), "coooo"},
        {"rooms reported without the wallet", body({record("room1", "true"), record("room3", "false")}), "oddco"},
        {"every step passed",
         body({record("room3", "true"), record("room1", "true"), record("room2", "true"), record("participant", "true"),
               record("wallet", "true")}),
         "ccccc"},
        {"duplicates: the first counts", body({record("room2", "true"), record("room2", "false")}), "odcdd"},
        {"duplicates: the first counts, not passed", body({record("wallet", "false"), record("wallet", "true")}),
         "ooooo"},
        {"unknown types dropped", body({record("twitter", "true"), record("Wallet", "true"), record("room4", "true")}),
         "odddd"},
        {"unknown types are not read", body({"{\"type\":\"epoch\",\"passed\":null}", record("wallet", "true")}),
         "coooo"},
        {"a type that is no text is unknown", body({"{\"type\":1,\"passed\":true,\"started_at\":1}"}), "odddd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<OrvaneTask> tasks = tasksOf(c.body);
        ASSERT_EQ(tasks.size(), 5);
        EXPECT_EQ(statuses(tasks), c.expected);
    }
}

TEST(OrvaneQuestStatus, TasksComeInTheFixedOrderWithTheirPicturesAndOnlyTheParticipantCarriesAnAddress)
{
    const QList<OrvaneTask> tasks = tasksOf(body({record("wallet", "true", ",\"address\":\"0:wallet\""),
                                                  record("participant", "false", ",\"address\":\"0:1234567890abcdef\""),
                                                  record("room1", "true", ",\"address\":\"0:room\"")}));
    ASSERT_EQ(tasks.size(), 5);
    const OrvaneQuestType order[] = {OrvaneQuestType::wallet, OrvaneQuestType::participant, OrvaneQuestType::room2,
                                     OrvaneQuestType::room1, OrvaneQuestType::room3};
    const char *images[] = {"task_create_wallet.png", "task_confirm_wallet.png", "task_join_room_2.png",
                            "task_join_room_1.png", "task_join_room_3.png"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tasks[i].type, order[i]);
        EXPECT_EQ(tasks[i].image, QStringLiteral("assets/images/orvane/") + QLatin1String(images[i]));
        if (i != 1) {
            EXPECT_FALSE(tasks[i].address.has_value());
        }
    }
    EXPECT_EQ(tasks[1].address, QStringLiteral("0:1234567890abcdef"));
    EXPECT_EQ(tasks[1].status, OrvaneTaskStatus::open);
    // A null address is none.
    EXPECT_FALSE(tasksOf(body({record("participant", "true", ",\"address\":null")}))[1].address.has_value());
}

TEST(OrvaneQuestBody, BodiesWithoutAListNameWhatTheyHeld)
{
    const struct {
        const char *body;
        const char *found;
    } cases[] = {
        {"{\"errcode\":\"M_UNKNOWN_TOKEN\",\"error\":\"Unknown token\"}", "null"},
        {"{\"errcode\":\"M_UNRECOGNIZED\"}", "null"},
        {"null", "null"},
        {" {} ", "null"},
        {"{\"quests\":null}", "null"},
        {"{\"quests\":{\"type\":\"wallet\"}}", "{\"type\":\"wallet\"}"},
        {"{\"quests\":\"none\"}", "\"none\""},
        {"{\"quests\":[], \"quests\":7}", "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const QuestsAnswer answer = readQuestsAnswer(c.body);
        EXPECT_FALSE(answer.listed);
        EXPECT_TRUE(answer.quests.isEmpty());
        EXPECT_EQ(answer.found, QString::fromUtf8(c.found));
    }
    // What is kept of a long value is bounded.
    const QByteArray longValue = "{\"quests\":\"" + QByteArray(5000, 'x') + "\"}";
    EXPECT_LE(readQuestsAnswer(longValue).found.size(), 210);
}

TEST(OrvaneQuestBody, BodiesThatFailTheLoadAsAWhole)
{
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"an HTML error page", "<html><body>404 Not Found</body></html>"},
        {"empty", ""},
        {"truncated", "{\"quests\":[{\"type\":\"wallet\""},
        {"trailing text", "{\"quests\":[]} x"},
        {"not UTF-8", "{\"quests\":[],\"x\":\"\xff\xfe\"}"},
        {"an overlong UTF-8 form", "{\"quests\":[],\"x\":\"\xc0\xaf\"}"},
        {"a UTF-8 surrogate", "{\"quests\":[],\"x\":\"\xed\xa0\x80\"}"},
        {"a cut UTF-8 sequence", "{\"quests\":[],\"x\":\"\xe2\x82\"}"},
        {"a byte beyond ASCII outside strings", "{\"quests\":[]}\xc3\xa9"},
        {"a top-level array", "[]"},
        {"a top-level string", "\"quests\""},
        {"a top-level number", "42"},
        {"an element that is no object", body({record("wallet", "true"), "7"})},
        {"a null element", body({"null"})},
        {"missing started_at", body({"{\"type\":\"wallet\",\"passed\":true}"})},
        {"passed null", body({"{\"type\":\"room1\",\"passed\":null,\"started_at\":1}"})},
        {"passed as text", body({"{\"type\":\"room1\",\"passed\":\"true\",\"started_at\":1}"})},
        {"missing passed", body({"{\"type\":\"room1\",\"started_at\":1}"})},
        {"started_at null", body({"{\"type\":\"wallet\",\"passed\":true,\"started_at\":null}"})},
        {"started_at with an exponent", body({"{\"type\":\"wallet\",\"passed\":true,\"started_at\":1.7e9}"})},
        {"started_at with a fraction", body({"{\"type\":\"wallet\",\"passed\":true,\"started_at\":1700000000.0}"})},
        {"started_at as text", body({"{\"type\":\"wallet\",\"passed\":true,\"started_at\":\"1700000000\"}"})},
        {"a participant address that is a number", body({record("participant", "true", ",\"address\":5")})},
        {"a bad number literal", body({"{\"type\":\"wallet\",\"passed\":true,\"started_at\":01}"})},
        {"nested far too deep", QByteArray(10000, '[') + QByteArray(10000, ']')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readQuestsAnswer(c.body), QuestsFormatError);
    }
}

TEST(OrvaneQuestBody, StringEscapesAndUnicodeReadAsText)
{
    const QList<OrvaneTask> tasks = tasksOf(
        "{\"quests\":[{\"type\":\"p\\u0061rticipant\",\"passed\":false,\"started_at\":-0,"
        "\"address\":\"0:\\u00e9\\ud83d\\ude00\\n\\\"x\\\"\"}]}");
    EXPECT_EQ(tasks[1].status, OrvaneTaskStatus::open);
    EXPECT_EQ(tasks[1].address, QStringLiteral("0:\u00e9\U0001F600\n\"x\""));
    // UTF-8 written as it is reads the same.
    const QList<OrvaneTask> raw = tasksOf("{\"quests\":[{\"type\":\"participant\",\"passed\":true,\"started_at\":0,"
                                          "\"address\":\"0:\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}]}");
    EXPECT_EQ(raw[1].address, QStringLiteral("0:\u00e9\u20ac\U0001F600"));
    // A key written with escapes is the same key.
    const QList<OrvaneTask> keys = tasksOf("{\"qu\\u0065sts\":[{\"typ\\u0065\":\"participant\",\"passed\":true,"
                                           "\"started\\u005fat\":0,\"addr\\u0065ss\":\"0:1\"}]}");
    EXPECT_EQ(keys[1].status, OrvaneTaskStatus::completed);
    EXPECT_EQ(keys[1].address, QStringLiteral("0:1"));
}

namespace {

const char *const kNumberLiterals[] = {"1700000000", "1.7e9", "1700000000.0", "1e3", "-0", "9007199254740993",
                                       "0", "-12", "1E+2", "0.5", "-0.0", "123456789012345678901234567890",
                                       "1e-2", "2.50"};

} // namespace

TEST(OrvaneQuestNumbers, IntegersAreTheLiteralsWithoutFractionOrExponent)
{
    const struct {
        const char *literal;
        JsonNumberKind kind;
    } cases[] = {
        {"1700000000", JsonNumberKind::integer}, {"-0", JsonNumberKind::integer},
        {"9007199254740993", JsonNumberKind::integer}, {"1.7e9", JsonNumberKind::fraction},
        {"1700000000.0", JsonNumberKind::fraction}, {"1e3", JsonNumberKind::fraction},
        {"01", JsonNumberKind::invalid}, {"1.", JsonNumberKind::invalid}, {"-", JsonNumberKind::invalid},
        {".5", JsonNumberKind::invalid}, {"1e", JsonNumberKind::invalid}, {"+1", JsonNumberKind::invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(classifyJsonNumber(QByteArrayView(c.literal)), c.kind);
    }
}

// Python's json module reads each literal as int or float; our reader must
// call the same ones integers.
TEST(OrvaneQuestNumbers, PythonsJsonModuleAgrees)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        GTEST_SKIP() << "no /usr/bin/python3";
    QStringList literals;
    for (const char *literal : kNumberLiterals)
        literals << QString::fromLatin1(literal);
    QProcess run;
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import json,sys\n"
                                    "for s in sys.argv[1:]:\n"
                                    "    print('int' if type(json.loads(s)) is int else 'float')\n")};
    args << literals;
    run.start(python, args);
    ASSERT_TRUE(run.waitForFinished(20000));
    const QStringList answers = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(answers.size(), literals.size());
    for (qsizetype i = 0; i < literals.size(); ++i) {
        SCOPED_TRACE(literals[i].toStdString());
        const bool ours = classifyJsonNumber(QByteArrayView(kNumberLiterals[i])) == JsonNumberKind::integer;
        EXPECT_EQ(ours, answers[i] == QLatin1String("int"));
        // And a record with that started_at is read exactly when it is an integer.
        const QByteArray one = "{\"quests\":[{\"type\":\"wallet\",\"passed\":true,\"started_at\":" +
                               QByteArray(kNumberLiterals[i]) + "}]}";
        if (ours) {
            EXPECT_NO_THROW(readQuestsAnswer(one));
        } else {
            EXPECT_THROW(readQuestsAnswer(one), QuestsFormatError);
        }
    }
}
