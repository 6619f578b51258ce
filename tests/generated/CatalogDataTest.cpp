// Catalog data as the generator writes it: every kind of entry and piece reads
// back into the message it stands for; damaged data gives no catalog and a
// reason instead of a half-read one.
#include "CatalogData.h"
#include "Intl.h"

#include <gtest/gtest.h>

namespace quelt::texts {
namespace {

TEST(CatalogDataTest, ReadsTextsArgumentsSettingsAndPluralForms)
{
    Intl::resetForTesting();
    Intl::setTextSetting(QStringLiteral("host"), QStringLiteral("example.org"));
    const QByteArray data = R"json({"locale":"de","messages":[
        ["t","close",0,["Schließen"]],
        ["t","leave",2,["Gruppe ",1," von ",0," verlassen?"]],
        ["t","served",0,["Auf ",{"@":"host"}]],
        ["p","members",["("],[["keine"],["1 Mitglied"],null,null,[0," Mitglieder"]],[")"]]]})json";
    QString error;
    const auto catalog = parseCatalog(data, &error);
    ASSERT_TRUE(catalog) << error.toStdString();
    EXPECT_EQ(catalog->localeName(), QStringLiteral("de"));
    EXPECT_EQ(catalog->messages().size(), 4);
    ASSERT_TRUE(catalog->find(QStringLiteral("close")));
    EXPECT_EQ(catalog->find(QStringLiteral("close"))->kind(), Message::Kind::Simple);
    EXPECT_EQ(catalog->find(QStringLiteral("close"))->apply({}), QStringLiteral("Schließen"));
    EXPECT_EQ(catalog->find(QStringLiteral("leave"))->kind(), Message::Kind::Parameter);
    EXPECT_EQ(catalog->find(QStringLiteral("leave"))->argumentCount(), 2);
    EXPECT_EQ(catalog->find(QStringLiteral("leave"))->apply({QStringLiteral("Anna"), QStringLiteral("Tee")}),
              QStringLiteral("Gruppe Tee von Anna verlassen?"));
    EXPECT_EQ(catalog->find(QStringLiteral("served"))->apply({}), QStringLiteral("Auf example.org"));
    Intl::setDefaultLocale(QStringLiteral("de"));
    const Message *members = catalog->find(QStringLiteral("members"));
    ASSERT_TRUE(members);
    EXPECT_EQ(members->kind(), Message::Kind::Plural);
    EXPECT_EQ(members->apply({0}), QStringLiteral("(keine)"));
    EXPECT_EQ(members->apply({1}), QStringLiteral("(1 Mitglied)"));
    EXPECT_EQ(members->apply({7}), QStringLiteral("(7 Mitglieder)"));
    Intl::resetForTesting();
}

TEST(CatalogDataTest, DamagedDataGivesNoCatalogAndAReason)
{
    const struct {
        const char *data;
        const char *reason;
    } cases[] = {
        {R"({"locale":"de","messages":[["t","close",0,["Schließen"]])", "malformed data"},
        {R"({"messages":[]})", "names its locale"},
        {R"({"locale":"de","messages":{}})", "lists its messages"},
        {R"({"locale":"de","messages":[["t","",0,["x"]]]})", "without a key"},
        {R"({"locale":"de","messages":[["x","close",0,["x"]]]})", "close: unknown entry"},
        {R"({"locale":"de","messages":[["t","close",5,["x"]]]})", "close: bad argument count"},
        {R"({"locale":"de","messages":[["t","close",1,[4]]]})", "close: argument position out of range"},
        {R"({"locale":"de","messages":[["t","close",1,[0.5]]]})", "close: argument position out of range"},
        {R"({"locale":"de","messages":[["t","close",0,[true]]]})", "close: unknown piece"},
        {R"({"locale":"de","messages":[["t","close",0,"x"]]})", "close: a form is not a list"},
        {R"({"locale":"de","messages":[["p","n",[],[null,null,null,null,null],[]]]})", "n: a plural message needs"},
        {R"({"locale":"de","messages":[["p","n",[],[["x"]],[]]]})", "n: a plural message needs"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(parseCatalog(QByteArray(c.data), &error)) << c.data;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.data << " -> " << error.toStdString();
    }
}

TEST(CatalogDataTest, AMissingResourceGivesNoCatalog)
{
    EXPECT_FALSE(readCatalogResource(QStringLiteral(":/quelt/texts/nowhere/de")));
}

} // namespace
} // namespace quelt::texts
