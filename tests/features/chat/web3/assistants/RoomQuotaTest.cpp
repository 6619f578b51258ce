// The assistant's quota as the bar shows it: which contents give a bar, how
// full, and which of several quota events counts.

#include "EventBuilder.h"
#include "RoomQuota.h"
#include "Timeline.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

struct QuotaCase {
    const char *content;
    // < 0: no bar.
    double bar;
};

class RoomQuotaContent : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(RoomQuotaContent, GivesTheBarOfItsRatio)
{
    const QuotaCase &c = GetParam();
    const auto fraction = RoomQuota::fromContent(json(c.content)).fraction();
    if (c.bar < 0) {
        EXPECT_FALSE(fraction.has_value()) << c.content << " gave " << fraction.value_or(-1);
        return;
    }
    ASSERT_TRUE(fraction.has_value()) << c.content;
    EXPECT_DOUBLE_EQ(*fraction, c.bar) << c.content;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoomQuotaContent,
    ::testing::Values(QuotaCase{R"({"limit": 10, "usage": 5})", 0.5},
                      QuotaCase{R"({"limit": 10, "usage": 12})", 1.0},
                      QuotaCase{R"({"limit": 10, "usage": 10})", 1.0},
                      QuotaCase{R"({"limit": 0, "usage": 0})", -1},
                      QuotaCase{R"({"limit": 10})", 0.0},
                      QuotaCase{R"({"usage": 5})", -1},
                      QuotaCase{R"({})", -1},
                      QuotaCase{R"({"limit": 10.5, "usage": 5})", -1},
                      QuotaCase{R"({"limit": "10", "usage": 5})", -1},
                      // One bad value empties both.
                      QuotaCase{R"({"limit": 10, "usage": 2.5})", -1},
                      QuotaCase{R"({"limit": 10, "usage": "5"})", -1},
                      QuotaCase{R"({"limit": 10, "usage": null})", -1},
                      QuotaCase{R"({"limit": true, "usage": 1})", -1},
                      QuotaCase{R"({"limit": [10], "usage": 1})", -1},
                      QuotaCase{R"({"limit": -10, "usage": 5})", -1},
                      QuotaCase{R"({"limit": 10, "usage": -5})", 0.0},
                      QuotaCase{R"({"limit": 1e300, "usage": 5})", -1},
                      QuotaCase{R"({"limit": 4000000000, "usage": 1000000000})", 0.25},
                      QuotaCase{R"({"limit": 3, "usage": 1, "unit": "tokens"})", 1.0 / 3}),
    [](const ::testing::TestParamInfo<QuotaCase> &info) { return "Content" + std::to_string(info.index); });

matrix::TimelineEvent item(const matrix::MatrixEvent &event)
{
    matrix::TimelineEvent out;
    out.event = std::make_shared<const matrix::MatrixEvent>(event);
    return out;
}

matrix::MatrixEvent quota(const char *content, const char *id)
{
    return makeEvent({.type = RoomQuota::kEventType, .content = json(content), .sender = "@bot:x", .eventId = id});
}

TEST(RoomQuota, TheNewestQuotaEventCountsWhateverFollowsIt)
{
    // Newest first, as a timeline holds them.
    const QList<matrix::TimelineEvent> events{
        item(message("the newest message")),
        item(quota(R"({"limit": 10, "usage": 9})", "$newer")),
        item(message("between")),
        item(quota(R"({"limit": 10, "usage": 1})", "$older")),
    };
    EXPECT_DOUBLE_EQ(RoomQuota::newest(events).fraction().value_or(-1), 0.9);

    // A newer quota event without a usable limit hides the bar, even with an
    // older usable one below it.
    QList<matrix::TimelineEvent> broken = events;
    broken.prepend(item(quota(R"({"limit": "ten", "usage": 1})", "$broken")));
    EXPECT_FALSE(RoomQuota::newest(broken).fraction().has_value());

    // Another type that only looks alike does not count.
    const QList<matrix::TimelineEvent> lookalikes{
        item(makeEvent({.type = "ever.room.quota.v2", .content = json(R"({"limit": 1, "usage": 1})"), .eventId = "$a"})),
        item(makeEvent({.type = "m.room.message", .content = json(R"({"limit": 1, "usage": 1})"), .eventId = "$b"})),
    };
    EXPECT_FALSE(RoomQuota::newest(lookalikes).fraction().has_value());
    EXPECT_FALSE(RoomQuota::newest({}).fraction().has_value());
}

} // namespace
