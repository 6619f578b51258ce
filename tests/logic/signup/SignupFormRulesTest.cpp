// The checks of the registration form's fields.

#include "SignupFormRules.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

// Checks length, emptiness and alphabet as separate flags, with the length limit depending on the
// server name.
TEST(SignupFormRules, TheUserNameFitsTheUserIdAndItsAlphabet)
{
    const QString title20 = QStringLiteral("abcdefghij.klmnopqrs"); // 20 characters
    ASSERT_EQ(title20.size(), 20);
    // The limit shrinks with the server name: 20 characters there leave 235 here, 255 together.
    // The first two rows below sit on both sides of that edge.
    EXPECT_EQ(SignupFormRules::usernameMaxLength(title20), 235);
    struct Case {
        QString text;
        bool empty, tooLong, invalid;
    };
    // The flags are independent of each other. Three blanks are empty and invalid at once, while
    // the empty text is only empty. Upper case, accented letters, blanks, backslashes, @ and : are
    // invalid, the last two even when a whole user id seems to be typed.
    const Case cases[] = {
        {QString(235, 'a'), false, false, false},
        {QString(236, 'a'), false, true, false},
        {"", true, false, false},
        {"   ", true, false, true},
        {"dora", false, false, false},
        {"a.b_c=d-e/f+g", false, false, false},
        {"Dora", false, false, true},
        {"do ra", false, false, true},
        {"do\\ra", false, false, true},
        {"dóra", false, false, true},
        {"dora@x", false, false, true},
        {"dora:x", false, false, true},
    };
    for (const Case &c : cases) {
        const auto check = SignupFormRules::checkUsername(c.text, title20);
        EXPECT_EQ(check.empty, c.empty) << c.text.toStdString();
        EXPECT_EQ(check.tooLong, c.tooLong) << c.text.toStdString();
        EXPECT_EQ(check.invalid, c.invalid) << c.text.toStdString();
    }
}

TEST(SignupFormRules, AnEmailAddressIsFoundAnywhereInTheText)
{
    struct Case {
        QString text;
        bool found;
    };
    // The search is case-sensitive and may start inside a word, which is why a capital D is
    // skipped while an all-capital local part finds nothing. Number addresses in brackets take
    // parts up to 255 without a leading zero, so 256 and 01 both fail.
    const Case cases[] = {
        {"dora@example.org", true},
        {"dora.k+tag@mail.example.org", true},
        {"dora@Example.org", false},      // upper case right after the at sign
        {"Dora@example.org", true},       // "ora@example.org" still matches
        {"DORA@example.org", false},
        {"see dora@example.org, thanks", true},
        {"dora@example", false},          // a single label
        {"dora@-example.org", false},
        {"dora@example-.org", false},     // a label ends in a letter or digit
        {"dora@", false},
        {"@example.org", false},
        {"\"dora,k\"@example.org", true},
        {"\"dora k\"@example.org", false}, // no blank inside quotes
        {"\"do\\\"ra\"@example.org", true},
        {"dora@[192.168.0.1]", true},
        {"dora@[256.1.1.1]", false},
        {"dora@[01.1.1.1]", false},
        {"dora@[1.2.3.tag:abc]", true},
        {"", false},
        {"just text", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SignupFormRules::containsEmailAddress(c.text), c.found) << c.text.toStdString();
    }
    // Blanks alone count as empty, not as a malformed address.
    EXPECT_TRUE(SignupFormRules::checkEmail("  ").empty);
    EXPECT_TRUE(SignupFormRules::checkEmail("dora").invalidFormat);
    EXPECT_TRUE(SignupFormRules::checkEmail("dora@example.org").valid());
}

TEST(SignupFormRules, CraftedTextsEndWithoutAnAddress)
{
    // Long runs that make a backtracking matcher retry at every position.
    const QStringList crafted = {
        QString(10'000, 'a') + '@',
        QString(5'000, 'a') + '@' + QString(5'000, 'a'),
        QString("a@").repeated(5'000),
        '"' + QString(10'000, 'a'),
        "a@" + QString("a-").repeated(5'000),
        "a@[" + QString("1.").repeated(3'000),
    };
    // A matcher with quadratic or worse cost would show here as a test that hardly ends; no time
    // limit is asserted.
    for (const QString &text : crafted)
        EXPECT_FALSE(SignupFormRules::containsEmailAddress(text)) << text.left(20).toStdString();
    // Guards against meeting the rows above with a mere cap on length: 10,000 letters before the
    // at sign must still match.
    EXPECT_TRUE(SignupFormRules::containsEmailAddress(QString(10'000, 'a') + "@b.c"))
        << "a long local part is still an address";
}

} // namespace
