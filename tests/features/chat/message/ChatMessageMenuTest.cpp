// The message menu: when a right click opens it, which entries it holds in
// which order, and when the overlay offers reactions.

#include "ChatMessageMenu.h"

#include <gtest/gtest.h>

using namespace quelt;
using E = ChatMessageMenuEntry;
using Status = ChatMessageMenuFacts::Status;

namespace {

// Another member's sent text message in a group that allows everything.
ChatMessageMenuFacts others()
{
    ChatMessageMenuFacts f;
    f.messageType = "m.text";
    f.canReply = f.canTogglePin = f.canReact = f.canDonate = f.canThread = true;
    return f;
}

ChatMessageMenuFacts own()
{
    auto f = others();
    f.isOwn = true;
    f.canRedact = true;
    return f;
}

template <typename Change>
ChatMessageMenuFacts with(ChatMessageMenuFacts f, Change change)
{
    change(f);
    return f;
}

TEST(ChatMessageMenu, EntriesFollowTheRules)
{
    struct Case {
        const char *name;
        ChatMessageMenuFacts facts;
        QList<E> expected;
        bool reactions;
    };
    const Case cases[] = {
        {"others' message: no Edit, Donate offered", others(),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Pin, E::StartThread}, true},
        {"own message: Edit and Delete, no Donate", own(),
         {E::Forward, E::Reply, E::Copy, E::Pin, E::Edit, E::Delete, E::StartThread}, true},
        // Its text is never lost: it can be edited in place and sent again,
        // or copied.
        {"failed own text: Resend, Edit, Copy, Remove", with(own(), [](auto &f) { f.status = Status::Error; }),
         {E::Resend, E::Edit, E::Copy, E::Remove}, false},
        {"failed own file: Resend, Remove", with(own(), [](auto &f) {
             f.status = Status::Error;
             f.hasAttachment = true;
         }),
         {E::Resend, E::Remove}, false},
        {"failed message of another: nothing", with(others(), [](auto &f) { f.status = Status::Error; }), {}, false},
        {"being sent: no menu at all", with(own(), [](auto &f) { f.status = Status::Sending; }), {}, false},
        {"redacted and pinned: Unpin only", with(own(), [](auto &f) {
             f.isRedacted = true;
             f.isPinned = true;
         }),
         {E::Unpin}, false},
        {"redacted, pinned, no pin action: no menu", with(own(), [](auto &f) {
             f.isRedacted = true;
             f.isPinned = true;
             f.canTogglePin = false;
         }),
         {}, false},
        {"redacted, not pinned: no menu", with(others(), [](auto &f) { f.isRedacted = true; }), {}, false},
        {"a redaction event: no menu", with(others(), [](auto &f) { f.isRedactionType = true; }), {}, false},
        {"pinned message offers Unpin in place of Pin", with(others(), [](auto &f) { f.isPinned = true; }),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Unpin, E::StartThread}, true},
        {"thread root: only Copy, no reactions", with(own(), [](auto &f) {
             f.isThreadRoot = true;
             f.hasReactions = true;
         }),
         {E::Copy}, false},
        {"thread root with replies keeps Start a thread", with(own(), [](auto &f) {
             f.isThreadRoot = true;
             f.threadHasEvents = true;
         }),
         {E::Copy, E::StartThread}, false},
        {"attachment: Save as, no Copy or Edit", with(own(), [](auto &f) {
             f.hasAttachment = true;
             f.messageType = "m.file";
         }),
         {E::Forward, E::Reply, E::Pin, E::SaveAs, E::Delete, E::StartThread}, true},
        {"own wallet transfer: no Edit", with(own(), [](auto &f) { f.messageType = "m.quelt.wallet.send"; }),
         {E::Forward, E::Reply, E::Copy, E::Pin, E::Delete, E::StartThread}, true},
        {"encrypted without the preference: no Try decrypt", with(others(), [](auto &f) { f.isEncrypted = true; }),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Pin, E::StartThread}, true},
        {"encrypted with the preference", with(others(), [](auto &f) {
             f.isEncrypted = true;
             f.experimentalFeatures = true;
         }),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Pin, E::TryDecrypt, E::StartThread}, true},
        {"preference alone offers nothing", with(others(), [](auto &f) { f.experimentalFeatures = true; }),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Pin, E::StartThread}, true},
        {"Information once there are reactions", with(others(), [](auto &f) { f.hasReactions = true; }),
         {E::Forward, E::Reply, E::Copy, E::Donate, E::Pin, E::StartThread, E::Information}, true},
        {"read-only conversation", with(others(), [](auto &f) {
             f.canReply = f.canReact = f.canThread = f.canTogglePin = f.canDonate = false;
         }),
         {E::Forward, E::Copy}, false},
        {"copy inside the overlay opens nothing", with(own(), [](auto &f) { f.inOverlay = true; }), {}, false},
        {"content view holds the menu back", with(own(), [](auto &f) { f.preventOverlay = true; }), {}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatMessageMenu::entries(c.facts), c.expected) << c.name;
        EXPECT_EQ(ChatMessageMenu::offersReactions(c.facts), c.reactions) << c.name;
    }
}

TEST(ChatMessageMenu, TextsAndAttention)
{
    EXPECT_EQ(ChatMessageMenu::text(E::Resend), "Resend");
    EXPECT_EQ(ChatMessageMenu::text(E::SaveAs), "Save as...");
    EXPECT_EQ(ChatMessageMenu::text(E::TryDecrypt), "Try decrypt...");
    EXPECT_EQ(ChatMessageMenu::text(E::StartThread), "Start a thread");
    EXPECT_TRUE(ChatMessageMenu::isDestructive(E::Delete));
    EXPECT_TRUE(ChatMessageMenu::isDestructive(E::Remove));
    EXPECT_FALSE(ChatMessageMenu::isDestructive(E::Unpin));
}

} // namespace
