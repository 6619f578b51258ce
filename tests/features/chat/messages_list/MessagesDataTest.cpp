// The split of the loaded events around the list centre.

#include "EventBuilder.h"
#include "MessagesData.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Newest first, as the timeline holds them.
MessagesData::Events events(std::initializer_list<const char *> ids)
{
    MessagesData::Events list;
    for (const char *id : ids)
        list.append(matrix::TimelineEvent::of(makeEvent({.eventId = id})));
    return list;
}

QStringList ids(const MessagesData::Events &list)
{
    QStringList out;
    for (const auto &e : list)
        out << e.eventId();
    return out;
}

TEST(MessagesData, CreateUpdateInsertRemove)
{
    const auto e = events({"$5", "$4", "$3", "$2", "$1"});
    EXPECT_EQ(ids(MessagesData::create(e, 0).topList), QStringList({"$5", "$4", "$3", "$2", "$1"}));
    EXPECT_TRUE(MessagesData::create(e, 0).bottomList.isEmpty());
    const auto all = MessagesData::create(e, 5 + 5);
    EXPECT_EQ(ids(all.bottomList), QStringList({"$1", "$2", "$3", "$4", "$5"}));
    EXPECT_TRUE(all.topList.isEmpty());

    // Insert: the bottom part takes the new newest event (k = B + 1).
    const auto split = MessagesData::create(e, 2);
    const auto grown = events({"$6", "$5", "$4", "$3", "$2", "$1"});
    const auto inserted = split.insert(*grown.first().event, grown);
    EXPECT_EQ(ids(inserted.bottomList), QStringList({"$4", "$5", "$6"}));
    EXPECT_EQ(ids(inserted.topList), QStringList({"$3", "$2", "$1"}));
    // Unchanged newest events keep the split; an empty bottom stays empty.
    EXPECT_EQ(ids(split.insert(*e.first().event, e).bottomList), QStringList({"$4", "$5"}));
    EXPECT_EQ(ids(MessagesData::create(e, 0).insert(*grown.first().event, grown).topList).first(), "$6");
    EXPECT_EQ(ids(split.insert(std::nullopt, grown).bottomList), ids(split.bottomList));

    // Pages: older events keep the bottom size, newer ones the top size.
    const auto older = events({"$5", "$4", "$3", "$2", "$1", "$0"});
    EXPECT_EQ(ids(split.update(TimeLineUpdateDirection::prev, older).bottomList), QStringList({"$4", "$5"}));
    const auto newer = events({"$7", "$6", "$5", "$4", "$3", "$2", "$1"});
    const auto paged = split.update(TimeLineUpdateDirection::next, newer);
    EXPECT_EQ(ids(paged.topList), QStringList({"$3", "$2", "$1"}));
    EXPECT_EQ(ids(paged.bottomList), QStringList({"$4", "$5", "$6", "$7"}));

    // Remove i = 5 with B = 3 takes topList[2].
    const auto seven = MessagesData::create(events({"$7", "$6", "$5", "$4", "$3", "$2", "$1"}), 3);
    const auto [removed, id] = seven.remove(5);
    EXPECT_EQ(id, "$2");
    EXPECT_EQ(ids(removed.topList), QStringList({"$4", "$3", "$1"}));
    EXPECT_EQ(seven.remove(0).second, "$7");
    EXPECT_THROW(seven.remove(7), std::out_of_range);
    EXPECT_EQ(seven.topList.size(), 4) << "the old value stays as it was";
}

} // namespace
