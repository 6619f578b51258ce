// Hostile sync answers: every value of a real-looking answer swapped for one
// of the wrong type, one at a time. Reading and storing must never crash or
// throw anything but the documented errors, and what is stored must load.

#include "JsonMutation.h"
#include "MatrixException.h"
#include "MatrixStore.h"
#include "SyncFixture.h"
#include "SyncResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

int countValues(const QJsonValue &value)
{
    int n = 1;
    if (value.isObject())
        for (const auto &child : value.toObject())
            n += countValues(child);
    else if (value.isArray())
        for (const auto &child : value.toArray())
            n += countValues(child);
    return n;
}

TEST(SyncRobustnessTest, EveryValueOfTheWrongTypeIsSurvived)
{
    quelt::matrix::test::SyncFixture fixture;
    const QJsonObject base = QJsonDocument::fromJson(fixture.initialSync(2, 3, 2)).object();
    const int total = countValues(base);
    const QList<QJsonValue> replacements{QJsonValue(QJsonValue::Null), QJsonValue(42), QJsonValue("x"), QJsonArray{},
                                         QJsonObject{}, QJsonValue(-1.5)};
    QTemporaryDir dir;
    auto store = MatrixStore::open(dir.filePath("robust.db"), "key");
    int accepted = 0;
    for (int index = 1; index < total; ++index) {
        const QJsonValue replacement = replacements[index % replacements.size()];
        QJsonValue mutated(base);
        int n = index;
        ASSERT_TRUE(quelt::matrix::test::replaceNthValue(mutated, n, replacement));
        SyncResponse sync;
        try {
            sync = SyncResponse::fromJson(mutated.toObject());
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
            continue;
        }
        ++accepted;
        ASSERT_NO_THROW(store->saveSync(sync)) << "value " << index;
        ASSERT_NO_THROW(store->load()) << "value " << index;
    }
    // Most single changes leave a usable answer.
    EXPECT_GT(accepted, total / 2);
}

TEST(SyncRobustnessTest, TruncatedAnswersAreRefusedWhole)
{
    const QByteArray body = quelt::matrix::test::SyncFixture().initialSync(2, 4, 3);
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < 200; ++i) {
        const int cut = random->bounded(body.size() - 1);
        try {
            SyncResponse::parse(body.left(cut));
            ADD_FAILURE() << "accepted a cut at " << cut;
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), MatrixException::Kind::BadResponse);
        }
    }
}

} // namespace
