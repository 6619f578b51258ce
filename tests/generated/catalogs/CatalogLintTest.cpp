// Typographic and consistency rules of the translated catalogs, read from
// the catalog files: what a translator can get wrong without breaking the
// build.
#include "CatalogFiles.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace quelt {
namespace {

using test::CatalogEntry;
using test::CatalogFile;

QSet<QString> keySet(std::initializer_list<const char *> keys)
{
    QSet<QString> out;
    for (const char *key : keys)
        out.insert(QString::fromLatin1(key));
    return out;
}

// Texts that the screens join with other text, so they keep a space at the joint.
const QSet<QString> kJoinedOnBothSides = keySet({"forwarded_success", "orvane_required_task_participant_description_prefix",
                                                 "orvane_required_task_participant_description_suffix"});

const QSet<QString> kNamingTheProduct = keySet({
    "connection_internet_problem_description", "deactivate_user_description", "login_success_description",
    "orvane_required_task_room2_title", "profile_about_title", "wallet_add_seed_description",
    "wallet_create_seed_description", "wallet_export_seed_block_description", "wallet_onboarding_title",
    "wallet_onboarding_title_venom",
});

const QSet<QString> kKeptInEveryLanguage = keySet({
    "chat", "chat_main_tab_chats", "member_role_tab_admins", "message_input_format_link_dialog_hint",
    "profile_field_id", "room_user_domain_title", "room_user_unstoppable_domain_title", "orvane_welcome_app_bar_title",
    "orvane_welcome_required_title", "orvane_welcome_social_title", "orvane_welcome_title",
    "wallet_add_biometry_enable_touch_title", "wallet_add_error_invalid_seed", "wallet_send_nft_confirm_nft",
    "wallet_send_nft_field_title", "wallet_send_nft_tab",
});

// Keys of the entries for which some complete text satisfies the predicate.
template <typename Predicate>
QSet<QString> keysWhere(const QMap<QString, CatalogEntry> &entries, Predicate predicate)
{
    QSet<QString> out;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        for (const QString &text : it->fullTexts())
            if (predicate(text))
                out.insert(it.key());
    return out;
}

// A translated catalog read beside the English one, for the rules of its
// language: `Rules` names the language and what it may keep.
template <typename Rules>
class CatalogAgainstEnglishTest : public ::testing::TestWithParam<Rules> {
protected:
    void SetUp() override
    {
        auto file = CatalogFile::read(QString::fromLatin1(this->GetParam().language));
        auto en = CatalogFile::read(QStringLiteral("en"));
        ASSERT_TRUE(file && en);
        catalog = *file;
        english = *en;
    }

    template <typename Predicate>
    QSet<QString> keysWhere(Predicate predicate) const
    {
        return quelt::keysWhere(catalog.entries, predicate);
    }

    // The product is named where `naming` says, and the texts that must
    // agree with one another do.
    void expectTheProductNamedIn(const QSet<QString> &naming)
    {
        EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(QLatin1String("Quelt")); }), naming);
        EXPECT_EQ(catalog.entries[QStringLiteral("wallet_export_seed_block_description")].text,
                  catalog.entries[QStringLiteral("wallet_create_seed_description")].text);
        EXPECT_TRUE(
            catalog.entries[QStringLiteral("welcome_server_description_tron")].text.contains(QLatin1String("{@tron_host}")));
    }

    void expectCallStatusPartsSeparatedByASpacedMiddleDot()
    {
        for (const char *key : {"call_group_status", "call_user_header_status_video_call", "call_user_header_status_voice_call"})
            EXPECT_TRUE(catalog.entries[QString::fromLatin1(key)].text.contains(QStringLiteral(" \u00b7 "))) << key;
        EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(QChar(0x00b7)); }),
                  keySet({"call_group_status", "call_user_header_status_video_call", "call_user_header_status_voice_call"}));
    }

    CatalogFile catalog;
    CatalogFile english;
};

struct LanguageRules {
    const char *language;
    QSet<QString> sameAsEnglish; // simple texts that stay as in English
    QSet<QString> boundarySpace; // texts that begin or end with a space
};

void PrintTo(const LanguageRules &rules, std::ostream *os)
{
    *os << rules.language;
}

const LanguageRules kGerman{
    "de",
    kKeptInEveryLanguage
        + keySet({"chat_emoji_emoji_tab", "chat_emoji_gifs_tab", "chat_message_info", "chat_message_info_tab_emoji",
                  "chat_message_info_tab_tokens", "chat_message_info_title", "chats", "main_menu_browser",
                  "member_role_admin", "member_role_moderator", "members_permission_alert_assign_user_role_admin",
                  "members_permission_alert_assign_user_role_moderator", "name", "okay", "online",
                  "profile_about_item_version", "profile_experimental_features_browser", "room_group_invite_link_title",
                  "server", "theme_system", "user_present_status_offline", "user_present_status_online",
                  "wallet_send_field_coin", "welcome_servers_item_description_default"}),
    kJoinedOnBothSides + keySet({"creating_group_search_text"}),
};

const LanguageRules kSpanish{
    "es",
    kKeptInEveryLanguage
        + keySet({"chat_emoji_emoji_tab", "chat_emoji_gifs_tab", "chat_emoji_stickers_tab", "chat_message_info_tab_emoji",
                  "chat_message_info_tab_tokens", "members_permission_alert_ban_user_header", "wallet_send_field_coin",
                  "wallet_tab_coins"}),
    kJoinedOnBothSides,
};

const LanguageRules kFrench{
    "fr",
    kKeptInEveryLanguage
        + keySet({"main_menu_contacts", "message", "profile_about_item_version", "profile_settings_notifications",
                  "public", "wallet_add_password_title"}),
    kJoinedOnBothSides + keySet({"creating_group_search_text", "members_permission_alert_unban_users_title"}),
};

class CatalogLintTest : public CatalogAgainstEnglishTest<LanguageRules> {};

TEST_P(CatalogLintTest, NoEmptyTextsAndPlaceholdersAsInEnglish)
{
    for (auto it = catalog.entries.begin(); it != catalog.entries.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const CatalogEntry &reference = english.entries[it.key()];
        for (const QString &text : it->fullTexts())
            EXPECT_FALSE(text.trimmed().isEmpty());
        if (!it->plural) {
            EXPECT_EQ(test::placeholders(it->text), test::placeholders(reference.text));
            continue;
        }
        EXPECT_EQ(it->forms.keys(), reference.forms.keys());
        for (auto form = it->forms.begin(); form != it->forms.end(); ++form)
            EXPECT_EQ(test::placeholders(*form), test::placeholders(reference.forms.value(form.key()))) << qPrintable(form.key());
        EXPECT_TRUE(test::placeholders(it->before + it->after).isEmpty());
    }
}

TEST_P(CatalogLintTest, NoEllipsisCharacterNonBreakingSpaceOrQuotationMarks)
{
    static const QRegularExpression forbidden(QStringLiteral("[\u2026\u00a0\u202f\u2007\"\u00ab\u00bb\u201e\u201c\u201d\u201a\u2039\u203a]"));
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(forbidden); }), QSet<QString>());
}

TEST_P(CatalogLintTest, OnlyJoinedTextsHaveABoundarySpace)
{
    EXPECT_EQ(keysWhere([](const QString &text) { return text != text.trimmed(); }), GetParam().boundarySpace);
}

TEST_P(CatalogLintTest, TextsLeftInEnglishAreTheAgreedOnes)
{
    static const QRegularExpression argument(QStringLiteral(R"(\{\d\})"));
    QSet<QString> same;
    for (auto it = catalog.entries.begin(); it != catalog.entries.end(); ++it)
        if (!it->plural && !it->text.contains(argument) && it->text == english.entries[it.key()].text)
            same.insert(it.key());
    EXPECT_EQ(same, GetParam().sameAsEnglish);
}

TEST_P(CatalogLintTest, TheProductIsNamedWhereEnglishNamesIt)
{
    expectTheProductNamedIn(kNamingTheProduct);
}

TEST_P(CatalogLintTest, CallStatusPartsAreSeparatedByASpacedMiddleDot)
{
    expectCallStatusPartsSeparatedByASpacedMiddleDot();
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogLintTest, ::testing::Values(kGerman, kSpanish, kFrench),
                         [](const auto &info) { return std::string(info.param.language); });

// --- Indonesian, Portuguese, Russian, Serbian -----------------------------------

// The later catalogs also keep apostrophes, tabs and carriage returns out, name
// the product wherever English does (Russian aside: its sign-in greeting
// speaks of Matrix), and give each plural message the branches English has.
struct LaterLanguageRules {
    const char *language;
    QSet<QString> boundarySpace;
    QSet<QString> namingTheProduct;
    bool oneServesOtherCounts; // 21, 31, 101, ... also take the one branch
};

void PrintTo(const LaterLanguageRules &rules, std::ostream *os)
{
    *os << rules.language;
}

const QSet<QString> kNamingTheProductLater = kNamingTheProduct + keySet({"chat_open_url_quelt", "wallet_add_save_seed_description"});

class LaterCatalogLintTest : public CatalogAgainstEnglishTest<LaterLanguageRules> {};

TEST_P(LaterCatalogLintTest, NoApostropheQuotationMarkTabCarriageReturnOrNoBreakSpace)
{
    static const QRegularExpression forbidden(
        QStringLiteral("['\u2019\u2018`\"\u00ab\u00bb\u201e\u201c\u201d\u201a\u2039\u203a\t\r\u00a0\u202f\u2007\u2026]"));
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(forbidden); }), QSet<QString>());
}

TEST_P(LaterCatalogLintTest, PlaceholdersValuesAndBranchesAsInEnglish)
{
    ASSERT_EQ(QSet<QString>(catalog.entries.keyBegin(), catalog.entries.keyEnd()),
              QSet<QString>(english.entries.keyBegin(), english.entries.keyEnd()));
    for (auto it = catalog.entries.begin(); it != catalog.entries.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const CatalogEntry &reference = english.entries[it.key()];
        for (const QString &text : it->fullTexts())
            EXPECT_FALSE(text.trimmed().isEmpty());
        ASSERT_EQ(it->plural, reference.plural);
        if (!it->plural) {
            EXPECT_EQ(test::placeholders(it->text), test::placeholders(reference.text));
            continue;
        }
        EXPECT_EQ(it->forms.keys(), reference.forms.keys());
        for (auto form = it->forms.begin(); form != it->forms.end(); ++form) {
            // The zero branch, and the one branch where it serves 1 alone, may
            // spell their count out; every other branch shows the count.
            const bool fixedCount = form.key() == QLatin1String("zero")
                                    || (form.key() == QLatin1String("one") && !GetParam().oneServesOtherCounts);
            if (!fixedCount) {
                EXPECT_EQ(test::placeholders(*form), keySet({"{0}"})) << qPrintable(form.key());
            }
        }
        EXPECT_TRUE(test::placeholders(it->before + it->after).isEmpty());
    }
}

TEST_P(LaterCatalogLintTest, OnlyJoinedTextsHaveABoundarySpace)
{
    EXPECT_EQ(keysWhere([](const QString &text) { return text != text.trimmed(); }), GetParam().boundarySpace);
}

TEST_P(LaterCatalogLintTest, TheProductIsNamedWhereEnglishNamesIt)
{
    expectTheProductNamedIn(GetParam().namingTheProduct);
}

TEST_P(LaterCatalogLintTest, CallStatusPartsAreSeparatedByASpacedMiddleDot)
{
    expectCallStatusPartsSeparatedByASpacedMiddleDot();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LaterCatalogLintTest,
    ::testing::Values(LaterLanguageRules{"id", kJoinedOnBothSides, kNamingTheProductLater, false},
                      LaterLanguageRules{"pt", kJoinedOnBothSides, kNamingTheProductLater, false},
                      LaterLanguageRules{"ru",
                                         kJoinedOnBothSides
                                             + keySet({"members_permission_alert_kick_users_description",
                                                       "profile_experimental_features_browser"}),
                                         kNamingTheProductLater - keySet({"login_success_description"}), true},
                      LaterLanguageRules{"sr", kJoinedOnBothSides, kNamingTheProductLater, true}),
    [](const auto &info) { return std::string(info.param.language); });

// --- German -----------------------------------------------------------------

class GermanLintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto file = CatalogFile::read(QStringLiteral("de"));
        ASSERT_TRUE(file);
        entries = file->entries;
    }
    template <typename Predicate>
    QSet<QString> keysWhere(Predicate predicate) const
    {
        return quelt::keysWhere(entries, predicate);
    }
    QMap<QString, CatalogEntry> entries;
};

TEST_F(GermanLintTest, FormalAddressExceptInTheCasualTexts)
{
    static const QRegularExpression informal(QStringLiteral(R"(\b(du|dich|dir|dein\w*|Du|Dich|Dir|Dein\w*)\b)"));
    const QSet<QString> casual = keySet({
        "orvane_required_banner", "orvane_required_task_room1_description", "orvane_required_task_wallet_title",
        "orvane_social_empty", "orvane_social_error_description", "orvane_welcome_required_subtitle",
        "orvane_welcome_social_subtitle", "orvane_welcome_subtitle", "thread_list_filter_my_description",
        "thread_list_my_empty", "welcome_title", "you",
    });
    const QSet<QString> withPronoun = keysWhere([](const QString &text) { return text.contains(informal); });
    EXPECT_TRUE(casual.contains(withPronoun)) << qPrintable(QStringList((withPronoun - casual).values()).join(u' '));
    static const QRegularExpression formal(QStringLiteral(R"(\b(Ihr\w*|Ihnen)\b)"));
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(formal); }) & casual, QSet<QString>());
    EXPECT_EQ(entries[QStringLiteral("you")].text, QStringLiteral("Du"));
}

TEST_F(GermanLintTest, ApostrophesDashesAndLineBreaks)
{
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(u'\'') || text.contains(QChar(0x2019)); }),
              keySet({"login_success_description"}));
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(QChar(0x2014)); }), QSet<QString>());
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(QStringLiteral(" \u2013 ")); }),
              keySet({"wallet_add_biometry_enable_face_description", "wallet_add_biometry_enable_touch_description",
                      "wallet_onboarding_title"}));
    EXPECT_EQ(keysWhere([](const QString &text) { return text.count(QChar(0x2013)) != text.count(QStringLiteral(" \u2013 ")); }),
              QSet<QString>());
    EXPECT_EQ(keysWhere([](const QString &text) { return text.contains(u'\n'); }),
              keySet({"confirm_delete_photo_description", "connection_internet_problem_description",
                      "deactivate_user_description", "invetation_link_alert_subtitle", "login_success_title", "not_found",
                      "signup_password_email_confirm_description", "wallet_add_error", "welcome_title"}));
}

// --- Spanish and French: line breaks as in English ----------------------------

TEST(CatalogLineBreakTest, SpanishAndFrenchBreakLinesAsOftenAsEnglish)
{
    const auto english = CatalogFile::read(QStringLiteral("en"));
    ASSERT_TRUE(english);
    for (const char *language : {"es", "fr"}) {
        SCOPED_TRACE(language);
        const auto file = CatalogFile::read(QString::fromLatin1(language));
        ASSERT_TRUE(file);
        for (auto it = file->entries.begin(); it != file->entries.end(); ++it) {
            const QString reference = english->entries[it.key()].fullTexts().constFirst();
            for (const QString &text : it->fullTexts())
                EXPECT_EQ(text.count(u'\n'), reference.count(u'\n')) << qPrintable(it.key());
        }
    }
}

// Spanish and French sentences name their arguments in the English order, so
// a sentence never puts the member acted on where the actor belongs.
TEST(CatalogArgumentOrderTest, SpanishAndFrenchKeepTheEnglishOrder)
{
    static const QRegularExpression argument(QStringLiteral(R"(\{\d\})"));
    const auto order = [](const QString &text) {
        QStringList out;
        for (auto it = argument.globalMatch(text); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    const auto english = CatalogFile::read(QStringLiteral("en"));
    ASSERT_TRUE(english);
    for (const char *language : {"es", "fr"}) {
        SCOPED_TRACE(language);
        const auto file = CatalogFile::read(QString::fromLatin1(language));
        ASSERT_TRUE(file);
        for (auto it = file->entries.begin(); it != file->entries.end(); ++it) {
            if (!it->plural) {
                EXPECT_EQ(order(it->text), order(english->entries[it.key()].text)) << qPrintable(it.key());
            }
        }
    }
}

// --- Spanish ----------------------------------------------------------------

TEST(SpanishLintTest, QuestionsAndExclamationsOpenWithInvertedMarks)
{
    const auto file = CatalogFile::read(QStringLiteral("es"));
    ASSERT_TRUE(file);
    for (auto it = file->entries.begin(); it != file->entries.end(); ++it) {
        for (const QString &text : it->fullTexts()) {
            // Each closing mark has its own opening mark before it.
            for (const auto &[open, close] : {std::pair{u'¿', u'?'}, std::pair{u'¡', u'!'}}) {
                int depth = 0;
                bool balanced = true;
                for (QChar ch : text) {
                    if (ch == QChar(open))
                        ++depth;
                    else if (ch == QChar(close) && --depth < 0)
                        balanced = false;
                }
                EXPECT_TRUE(balanced && depth == 0) << qPrintable(it.key()) << ": " << qPrintable(text);
            }
        }
    }
}

TEST(SpanishLintTest, InformalAddressExceptTheNftPicker)
{
    const auto file = CatalogFile::read(QStringLiteral("es"));
    ASSERT_TRUE(file);
    static const QRegularExpression formal(QStringLiteral(R"(\b(usted\w*|Usted\w*|Seleccione|Introduzca|Elija|Escriba|Revise)\b)"));
    const QSet<QString> formalKeys =
        keysWhere(file->entries, [](const QString &text) { return text.contains(formal); });
    EXPECT_EQ(formalKeys, keySet({"wallet_send_nft_select_nft", "wallet_send_nft_field_placeholder"}));
}

// --- French -----------------------------------------------------------------

TEST(FrenchLintTest, APlainSpaceBeforeQuestionExclamationAndColon)
{
    const auto file = CatalogFile::read(QStringLiteral("fr"));
    ASSERT_TRUE(file);
    static const QRegularExpression unspaced(QStringLiteral(R"((^|[^ ])[?!:])"));
    for (auto it = file->entries.begin(); it != file->entries.end(); ++it)
        for (const QString &text : it->fullTexts())
            EXPECT_FALSE(text.contains(unspaced)) << qPrintable(it.key()) << ": " << qPrintable(text);
}

TEST(FrenchLintTest, DashesNumberSignAndInclusiveEndings)
{
    const auto file = CatalogFile::read(QStringLiteral("fr"));
    ASSERT_TRUE(file);
    QSet<QString> emDash;
    for (auto it = file->entries.begin(); it != file->entries.end(); ++it) {
        for (const QString &text : it->fullTexts()) {
            if (text.contains(QChar(0x2014))) {
                emDash.insert(it.key());
                EXPECT_EQ(text.count(QChar(0x2014)), text.count(QStringLiteral(" \u2014 "))) << qPrintable(it.key());
            }
            EXPECT_FALSE(text.contains(QChar(0x2013))) << qPrintable(it.key());
            EXPECT_FALSE(text.contains(u'#')) << qPrintable(it.key());
        }
    }
    EXPECT_EQ(emDash, keySet({"wallet_add_biometry_enable_face_description", "wallet_add_biometry_enable_touch_description"}));
    EXPECT_TRUE(file->entries[QStringLiteral("login_success_description")].text.contains(QStringLiteral("Prêt(e)")));
    EXPECT_TRUE(file->entries[QStringLiteral("chat_typing_more")].text.contains(QLatin1String("autre(s)")));
}

} // namespace
} // namespace quelt
