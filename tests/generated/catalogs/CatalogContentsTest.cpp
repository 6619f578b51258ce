// Which keys each translated catalog holds, and that the compiled tables say
// exactly what the catalog files say.
#include "CatalogFiles.h"
#include "Intl.h"
#include "MessagesAll.h"
#include "S.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::CatalogEntry;
using test::CatalogFile;
using texts::Intl;

// The two recovery-key texts that only the German translation carries; the
// Spanish and French screens show them in English.
const QSet<QString> kUntranslatedInSpanishAndFrench = {
    QStringLiteral("encryption_save_to_synapse_action"),
    QStringLiteral("encryption_save_to_synapse_success"),
};

const QString kNotFound = QStringLiteral("\u2040not found\u2040");

class CatalogContentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Intl::resetForTesting();
        texts::setCatalogFactoryForTesting({});
    }
    void TearDown() override { Intl::resetForTesting(); }

    static CatalogFile catalog(const char *language)
    {
        auto file = CatalogFile::read(QString::fromLatin1(language));
        EXPECT_TRUE(file) << language;
        return file.value_or(CatalogFile{});
    }
};

bool isParameterMessage(const CatalogEntry &entry)
{
    static const QRegularExpression argument(QStringLiteral(R"(\{\d\})"));
    return entry.plural || entry.text.contains(argument);
}

TEST_F(CatalogContentsTest, KeySetsAndKindsPerLanguage)
{
    const CatalogFile english = catalog("en");
    const struct {
        const char *language;
        int entries;
        int parameterMessages;
        int pluralMessages;
    } expected[] = {{"de", 839, 132, 9}, {"es", 837, 132, 9}, {"fr", 837, 132, 9}};
    QSet<QString> germanKeys;
    for (const auto &e : expected) {
        SCOPED_TRACE(e.language);
        const CatalogFile file = catalog(e.language);
        EXPECT_EQ(file.locale, QString::fromLatin1(e.language));
        EXPECT_EQ(file.entries.size(), e.entries);
        int parameters = 0;
        int plurals = 0;
        for (auto it = file.entries.begin(); it != file.entries.end(); ++it) {
            ASSERT_TRUE(english.entries.contains(it.key())) << qPrintable(it.key());
            // A key keeps its kind: text or plural, and with or without arguments.
            const CatalogEntry &reference = english.entries[it.key()];
            EXPECT_EQ(it->plural, reference.plural) << qPrintable(it.key());
            EXPECT_EQ(isParameterMessage(*it), isParameterMessage(reference)) << qPrintable(it.key());
            parameters += isParameterMessage(*it) ? 1 : 0;
            plurals += it->plural ? 1 : 0;
        }
        EXPECT_EQ(parameters, e.parameterMessages);
        EXPECT_EQ(plurals, e.pluralMessages);
        const QStringList keys = file.entries.keys();
        if (QLatin1String(e.language) == QLatin1String("de"))
            germanKeys = QSet<QString>(keys.begin(), keys.end());
        else
            EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), germanKeys - kUntranslatedInSpanishAndFrench);
    }
    EXPECT_TRUE(germanKeys.contains(kUntranslatedInSpanishAndFrench));
}

QSet<QString> keySet(std::initializer_list<const char *> keys)
{
    QSet<QString> out;
    for (const char *key : keys)
        out.insert(QString::fromLatin1(key));
    return out;
}

// German, Spanish and French leave a fixed list of keys to their English
// texts (the fixture "english-fallback.txt", and for Spanish and French the
// two recovery-key texts above). Every other key, the program's own texts
// among them, has a text in all eight languages: a key a language lacks is
// named, and so is a listed key that a language has come to translate.
TEST_F(CatalogContentsTest, OnlyTheListedKeysFallBackToEnglish)
{
    QFile list(QStringLiteral(QUELT_CATALOG_FIXTURES_DIR "/english-fallback.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QSet<QString> fallback;
    for (const QString &line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        const QString key = line.trimmed();
        if (!key.isEmpty() && !key.startsWith(QLatin1Char('#')))
            fallback.insert(key);
    }
    const CatalogFile english = catalog("en");
    for (const QString &key : fallback)
        EXPECT_TRUE(english.entries.contains(key)) << "listed, but English has no such key: " << qPrintable(key);
    for (const char *language : {"de", "es", "fr", "id", "pt", "ru", "sr"}) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        QSet<QString> allowed;
        if (code == QLatin1String("de") || code == QLatin1String("es") || code == QLatin1String("fr"))
            allowed = fallback;
        if (code == QLatin1String("es") || code == QLatin1String("fr"))
            allowed += kUntranslatedInSpanishAndFrench;
        const CatalogFile file = catalog(language);
        QStringList missing;
        QStringList translatedListed;
        for (auto it = english.entries.begin(); it != english.entries.end(); ++it) {
            const bool has = file.entries.contains(it.key());
            if (!has && !allowed.contains(it.key()))
                missing << it.key();
            if (has && allowed.contains(it.key()))
                translatedListed << it.key();
        }
        EXPECT_TRUE(missing.isEmpty()) << language << " has no text for: " << qPrintable(missing.join(u", "));
        EXPECT_TRUE(translatedListed.isEmpty())
            << language << " translates keys listed as English-only: " << qPrintable(translatedListed.join(u", "));
    }
}

// Names and terms that every later catalog writes as English does.
const QSet<QString> kEqualInEveryLaterCatalog = keySet({
    "call_action_bluetooth", "message_input_format_link_dialog_hint", "orvane_welcome_app_bar_title",
    "orvane_welcome_required_title", "orvane_welcome_social_title", "orvane_welcome_title", "profile_field_id",
    "room_user_domain_title", "room_user_unstoppable_domain_title", "wallet_add_biometry_enable_touch_title",
    "wallet_add_error_invalid_seed", "wallet_send_nft_confirm_nft", "wallet_send_nft_field_title",
    "wallet_send_nft_tab", "wallet_tab_nft",
});

// The Indonesian, Portuguese, Russian and Serbian catalogs carry every key English
// has, the desktop's own texts included, each with the kind of its English
// entry, and only the listed names and terms read as in English: any other
// text equal to English is a text left untranslated.
TEST_F(CatalogContentsTest, LaterCatalogsAreCompleteAndTranslated)
{
    const CatalogFile english = catalog("en");
    const struct {
        const char *language;
        QSet<QString> equalToEnglish;
    } expected[] = {
        {"id",
         kEqualInEveryLaterCatalog
             + keySet({
                  "blockchain", "browser_clear_cache", "browser_clear_cookies",
                  "call_action_headphone", "call_action_speaker", "chat_message_info_tab_emoji",
                  "email", "file_size_gb", "file_size_kb", "file_size_mb", "login_server_server",
                  "member_role_admin", "member_role_moderator",
                  "members_permission_alert_assign_user_role_admin",
                  "members_permission_alert_assign_user_role_moderator", "online", "server",
                  "user_present_status_offline", "user_present_status_online",
                  "wallet_add_biometry_enable_face_title", "wallet_add_seed_title",
                  "wallet_create_seed_title", "wallet_export_seed_block_title",
                  "wallet_send_field_coin", "wallet_send_gas_price",
                  "welcome_servers_item_description_default"})},
        {"pt",
         kEqualInEveryLaterCatalog
             + keySet({
                  "blockchain", "browser_clear_cache", "browser_clear_cookies",
                  "chat_emoji_emoji_tab", "chat_emoji_gifs_tab", "chat_message_info_tab_emoji",
                  "chat_message_info_tab_tokens", "file_size_gb", "file_size_kb", "file_size_mb",
                  "member_role_tab_admins", "online",
                  "recommendation_default_description_site", "room_group_invite_link_title",
                  "user_present_status_offline", "user_present_status_online",
                  "wallet_send_field_coin", "wallet_tab_coins"})},
        {"ru", kEqualInEveryLaterCatalog + keySet({"browser_clear_cookies", "email"})},
        {"sr", kEqualInEveryLaterCatalog + keySet({"browser_clear_cache"})},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.language);
        const CatalogFile file = catalog(e.language);
        EXPECT_EQ(file.entries.size(), english.entries.size());
        QSet<QString> equal;
        int parameters = 0;
        for (auto it = english.entries.begin(); it != english.entries.end(); ++it) {
            ASSERT_TRUE(file.entries.contains(it.key())) << qPrintable(it.key());
            const CatalogEntry &entry = file.entries[it.key()];
            EXPECT_EQ(entry.plural, it->plural) << qPrintable(it.key());
            EXPECT_EQ(isParameterMessage(entry), isParameterMessage(*it)) << qPrintable(it.key());
            if (!entry.plural) {
                EXPECT_EQ(test::placeholders(entry.text), test::placeholders(it->text)) << qPrintable(it.key());
                if (entry.text == it->text)
                    equal.insert(it.key());
            }
            parameters += isParameterMessage(entry) ? 1 : 0;
        }
        EXPECT_EQ(parameters, 144);
        EXPECT_EQ(equal, e.equalToEnglish);
    }
}

// Serbian is written in Cyrillic: Latin letters appear only in names and
// technical terms, and in the eight token-sending texts written in Serbian
// Latin. An English word anywhere else is a text left untranslated.
TEST_F(CatalogContentsTest, SerbianUsesLatinLettersOnlyForNamesAndTerms)
{
    const QSet<QString> latinTexts = {
        QStringLiteral("wallet_send_choose_account_description"),
        QStringLiteral("wallet_send_choose_account_title"),
        QStringLiteral("wallet_send_choose_coin"),
        QStringLiteral("wallet_send_quelt_fee"),
        QStringLiteral("wallet_send_field_account"),
        QStringLiteral("wallet_send_field_amount"),
        QStringLiteral("wallet_send_input_menu_item"),
        QStringLiteral("wallet_send_nft_confirm_amount"),
    };
    const QSet<QString> namesAndTerms = {
        QStringLiteral("a"),           QStringLiteral("z"),           QStringLiteral("Agentic"),
        QStringLiteral("AI"),          QStringLiteral("aliases"),     QStringLiteral("Blockchain"),
        QStringLiteral("Bluetooth"),   QStringLiteral("Cache"),       QStringLiteral("dApp"),
        QStringLiteral("Derararu"),
        QStringLiteral("Domain"),      QStringLiteral("Domains"),     QStringLiteral("Doruv"),
        QStringLiteral("Duro"),        QStringLiteral("end"),         QStringLiteral("Ethereum"),
        QStringLiteral("ever"),        QStringLiteral("Everscale"),   QStringLiteral("Fast"),
        QStringLiteral("Home"),        QStringLiteral("ID"),          QStringLiteral("invalidSeed"),
        QStringLiteral("Izediru"),     QStringLiteral("Matrix"),      QStringLiteral("Network"),
        QStringLiteral("NFT"),         QStringLiteral("pantalaimon"), QStringLiteral("Play"),
        QStringLiteral("Quelt"),       QStringLiteral("Reziv"),       QStringLiteral("room"),
        QStringLiteral("seed"),        QStringLiteral("Seed"),        QStringLiteral("Server"),
        QStringLiteral("Stream"),      QStringLiteral("Talks"),       QStringLiteral("Team"),
        QStringLiteral("to"),          QStringLiteral("TON"),         QStringLiteral("Touch"),
        QStringLiteral("Track"),
        QStringLiteral("TRON"),        QStringLiteral("Tron"),        QStringLiteral("TronLink"),
        QStringLiteral("Unstoppable"), QStringLiteral("URL"),         QStringLiteral("Venom"),
        QStringLiteral("Web"),         QStringLiteral("XP"),          QStringLiteral("Zuriva"),
    };
    static const QRegularExpression placeholder(QStringLiteral(R"(\{@?[a-z0-9_]+\})"));
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]+"));
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    const CatalogFile file = catalog("sr");
    for (auto it = file.entries.begin(); it != file.entries.end(); ++it) {
        for (QString text : it->fullTexts()) {
            text.remove(placeholder);
            if (latinTexts.contains(it.key())) {
                EXPECT_TRUE(text.contains(latinWord)) << qPrintable(it.key());
                continue;
            }
            for (auto word = latinWord.globalMatch(text); word.hasNext();) {
                const QString found = word.next().captured();
                EXPECT_TRUE(namesAndTerms.contains(found)) << qPrintable(it.key()) << ": " << qPrintable(found);
            }
        }
    }
    // The Cyrillic texts are really Cyrillic: a sample of everyday ones.
    for (const char *key : {"cancel", "settings", "chats_title", "wallet", "you"})
        EXPECT_TRUE(file.entries[QString::fromLatin1(key)].text.contains(cyrillic)) << key;
}

// The texts agreed word for word for Russian and Serbian, kept as fixtures:
// every fixed text and every argument form (arguments as "arg<n>") reads
// exactly so through the compiled tables, line breaks and outer blanks
// included.
TEST_F(CatalogContentsTest, AgreedTextsReadWordForWord)
{
    const CatalogFile english = catalog("en");
    for (const char *language : {"ru", "sr"}) {
        SCOPED_TRACE(language);
        QFile fixture(QStringLiteral(QUELT_CATALOG_FIXTURES_DIR "/quoted-%1.json").arg(QLatin1String(language)));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        const QJsonObject agreed = QJsonDocument::fromJson(fixture.readAll()).object();
        ASSERT_GT(agreed.size(), 100);
        S::load(QString::fromLatin1(language));
        for (auto it = agreed.begin(); it != agreed.end(); ++it) {
            ASSERT_TRUE(english.entries.contains(it.key())) << qPrintable(it.key());
            QVariantList arguments;
            for (int i = 0; i < test::placeholders(english.entries[it.key()].text).size(); ++i)
                arguments << QStringLiteral("arg%1").arg(i);
            EXPECT_EQ(Intl::message(kNotFound, it.key(), arguments), it.value().toString()) << qPrintable(it.key());
        }
    }
}

// The later catalogs list their keys in the accessor's order, English's.
TEST_F(CatalogContentsTest, LaterCatalogsKeepTheEnglishKeyOrder)
{
    static const QRegularExpression topLevelKey(QStringLiteral(R"re(^  "([A-Za-z0-9_]+)":)re"),
                                                QRegularExpression::MultilineOption);
    const auto keysInFileOrder = [](const char *language) {
        QFile file(QStringLiteral(QUELT_CATALOGS_DIR "/%1.json").arg(QLatin1String(language)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        QStringList keys;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = topLevelKey.globalMatch(text); it.hasNext();)
            keys << it.next().captured(1);
        return keys;
    };
    const QStringList english = keysInFileOrder("en");
    ASSERT_GT(english.size(), 800);
    for (const char *language : {"id", "pt", "ru", "sr"}) {
        SCOPED_TRACE(language);
        const QStringList keys = keysInFileOrder(language);
        EXPECT_EQ(keys, english);
        if (QLatin1String(language) == QLatin1String("ru") && !keys.isEmpty()) {
            EXPECT_EQ(keys.first(), QStringLiteral("account_details_action_choose_photo"));
            EXPECT_EQ(keys.last(), QStringLiteral("you"));
        }
    }
}

class CatalogPerLanguageTest : public CatalogContentsTest, public ::testing::WithParamInterface<const char *> {};

// What a lookup of the entry should give when every argument {n} is "arg<n>",
// a plural count is 7 and the TRON host is set. Seven is "many" in Russian
// and "other" in the other languages; a missing branch falls back to other.
QString expectedText(const CatalogEntry &entry, const QString &tronHost, const QString &language)
{
    const QString seven = language == QLatin1String("ru") ? QStringLiteral("many") : QStringLiteral("other");
    const QString form = entry.forms.value(seven, entry.forms.value(QStringLiteral("other")));
    QString text = entry.plural ? entry.before + form + entry.after : entry.text;
    if (entry.plural)
        text.replace(QStringLiteral("{0}"), QStringLiteral("7"));
    for (int i = 0; i < 4; ++i)
        text.replace(QStringLiteral("{%1}").arg(i), QStringLiteral("arg%1").arg(i));
    return text.replace(QStringLiteral("{@tron_host}"), tronHost);
}

TEST_P(CatalogPerLanguageTest, CompiledTablesSayWhatTheFileSays)
{
    const QString tronHost = QStringLiteral("tron.example.test");
    Intl::setTextSetting(QStringLiteral("tron_host"), tronHost);
    const CatalogFile file = catalog(GetParam());
    S::load(QString::fromLatin1(GetParam()));
    ASSERT_EQ(Intl::defaultLocale(), QString::fromLatin1(GetParam()));
    for (auto it = file.entries.begin(); it != file.entries.end(); ++it) {
        QVariantList arguments;
        if (it->plural)
            arguments << qint64(7);
        else
            for (int i = 0; i < test::placeholders(it->text).size(); ++i)
                arguments << QStringLiteral("arg%1").arg(i);
        EXPECT_EQ(Intl::message(kNotFound, it.key(), arguments), expectedText(*it, tronHost, QString::fromLatin1(GetParam()))) << qPrintable(it.key());
    }
}

TEST_P(CatalogPerLanguageTest, KeysTheCatalogLacksShowTheirEnglishDefault)
{
    const CatalogFile english = catalog("en");
    const CatalogFile file = catalog(GetParam());
    S::load(QString::fromLatin1(GetParam()));
    int fallbacks = 0;
    for (auto it = english.entries.begin(); it != english.entries.end(); ++it) {
        if (file.entries.contains(it.key()))
            continue;
        ++fallbacks;
        EXPECT_EQ(Intl::message(kNotFound, it.key(), {}), kNotFound) << qPrintable(it.key());
    }
    EXPECT_EQ(fallbacks, english.entries.size() - file.entries.size());
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogPerLanguageTest, ::testing::Values("de", "es", "fr", "id", "pt", "ru", "sr"));

TEST_F(CatalogContentsTest, RecoveryKeyServerTextsThroughTheAccessor)
{
    const struct {
        const char *language;
        const char *action;
        const char *success;
        const char *error;
    } cases[] = {
        {"de", "Schlüssel auf dem Server speichern", "Ihr Schlüssel wurde gespeichert",
         "Das hat nicht geklappt. Bitte versuchen Sie es später erneut."},
        {"es", "Save key to server", "Your key successfully saved", "Eso no funcionó. Inténtalo de nuevo más tarde."},
        {"fr", "Save key to server", "Your key successfully saved",
         "Cela n'a pas fonctionné. Veuillez réessayer plus tard."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        S::load(QString::fromLatin1(c.language));
        const S s;
        EXPECT_EQ(s.encryption_save_to_synapse_action(), QString::fromUtf8(c.action));
        EXPECT_EQ(s.encryption_save_to_synapse_success(), QString::fromUtf8(c.success));
        EXPECT_EQ(s.encryption_save_to_synapse_error(), QString::fromUtf8(c.error));
    }
}

TEST_F(CatalogContentsTest, RegionalLocalesReachTheLanguageCatalog)
{
    const struct {
        const char *locale;
        const char *close;
        const char *members;
    } cases[] = {
        {"de_AT", "Schließen", "2 Mitglieder"}, {"de_CH", "Schließen", "2 Mitglieder"},
        {"es_MX", "Cerrar", "2 miembros"},      {"es_ES", "Cerrar", "2 miembros"},
        {"fr_CA", "Fermer", "2 membres"},       {"fr_BE", "Fermer", "2 membres"},
    };
    const S s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        S::load(QString::fromLatin1(c.locale));
        EXPECT_EQ(s.close(), QString::fromUtf8(c.close));
        EXPECT_EQ(s.room_group_members_count(2), QString::fromUtf8(c.members));
    }
    // Back to English, every text is English again.
    S::load(QStringLiteral("en"));
    EXPECT_EQ(s.close(), QStringLiteral("Close"));
}

TEST_F(CatalogContentsTest, RunTimeKeysAreTranslated)
{
    // Roles, room permissions and preset-server descriptions are looked up by
    // a name held as data, with the key (or "Server") as the default.
    const QStringList runTimeKeys = {
        QStringLiteral("member_role_user"),
        QStringLiteral("room_permission_change_name"),
        QStringLiteral("room_permission_delete_message"),
        QStringLiteral("room_permission_invite_other_users"),
        QStringLiteral("welcome_server_description_quelt_chat"),
        QStringLiteral("welcome_server_description_everscale"),
        QStringLiteral("welcome_server_description_matrix"),
        QStringLiteral("welcome_server_description_orvane"),
        QStringLiteral("welcome_server_description_tron"),
        QStringLiteral("welcome_server_description_stage_quelt_chat"),
    };
    const CatalogFile english = catalog("en");
    for (const char *language : {"de", "es", "fr", "id", "pt", "ru", "sr"}) {
        SCOPED_TRACE(language);
        S::load(QString::fromLatin1(language));
        for (const QString &key : runTimeKeys) {
            const QString text = Intl::message(key, key, {});
            EXPECT_NE(text, key);
            EXPECT_NE(text, english.entries[key].text) << qPrintable(key);
        }
    }
}

} // namespace
} // namespace quelt
