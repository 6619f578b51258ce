// The catalog generator as the build runs it: a broken catalog stops the
// build with a clear message and writes nothing; sound catalogs generate.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
    QStringList written;
};

QString fixture(const char *name)
{
    return QStringLiteral(QUELT_TEXTGEN_FIXTURES "/") + QString::fromLatin1(name);
}

GeneratorRun runGenerator(const QString &english, const QStringList &catalogs, const QStringList &extra = {})
{
    QTemporaryDir out;
    QStringList arguments = {QStringLiteral(QUELT_TEXTGEN_SCRIPT), QStringLiteral("--english"), english,
                             QStringLiteral("--out-dir"), out.path()};
    for (const QString &catalog : catalogs)
        arguments << QStringLiteral("--catalog") << catalog;
    arguments << extra;
    QProcess process;
    process.start(QStringLiteral(QUELT_TEXTGEN_PYTHON), arguments);
    GeneratorRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    run.written = QDir(out.path()).entryList(QDir::Files);
    return run;
}

struct BrokenCase {
    const char *file;
    const char *message;
};

void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.file;
}

class BrokenCatalogTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenCatalogTest, StopsTheBuildNamingFileAndKey)
{
    const GeneratorRun run = runGenerator(fixture("en_small.json"), {fixture(GetParam().file)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(GetParam().message))) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.startsWith(QStringLiteral("textgen: error: "))) << run.errors.toStdString();
    EXPECT_TRUE(run.written.isEmpty()) << run.written.join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Catalogs, BrokenCatalogTest,
    ::testing::Values(
        BrokenCase{"malformed.json", "malformed.json: malformed catalog"},
        BrokenCase{"unknown_key.json", "unknown_key.json: no_such_key: the key is missing from the English catalog"},
        BrokenCase{"wrong_argument.json", "wrong_argument.json: leave_group: uses {1} where the English text uses {0}"},
        BrokenCase{"dropped_argument.json",
                   "dropped_argument.json: sent_donate_of: uses {0}, {2} where the English text uses {0}, {1}, {2}"},
        BrokenCase{"plural_as_text.json",
                   "plural_as_text.json: room_group_members_count: the English catalog has a plural message here"},
        BrokenCase{"text_as_plural.json", "text_as_plural.json: close: the English catalog has a text here"},
        BrokenCase{"unknown_placeholder.json", "unknown_placeholder.json: close: unknown placeholder {name}"},
        BrokenCase{"unbalanced_brace.json", "unbalanced_brace.json: leave_group: unbalanced brace"},
        BrokenCase{"duplicate_key.json", "duplicate_key.json: close: the key appears twice"},
        BrokenCase{"plural_without_other.json",
                   "plural_without_other.json: room_group_members_count: a plural message needs an \"other\" form"},
        BrokenCase{"plural_two_form.json", "plural_two_form.json: room_group_members_count: unknown plural forms ['two']"},
        BrokenCase{"missing_locale.json", "missing_locale.json: @@locale:"},
        BrokenCase{"declares_arguments.json",
                   "declares_arguments.json: @leave_group: argument declarations belong in the English catalog only"},
        BrokenCase{"no_such_file.json", "no_such_file.json: cannot read the catalog"}));

TEST(BrokenEnglishCatalogTest, ArgumentDeclarationsMustMatchTheText)
{
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"en_argument_count.json", "en_argument_count.json: leave_group: declares 2 arguments but the text uses {0}"},
        {"en_argument_gap.json", "en_argument_gap.json: sent_donate_of: uses {0}, {2}; arguments must be numbered"},
        {"good_de.json", "good_de.json: @@locale: the reference catalog must be English"},
    };
    for (const auto &c : cases) {
        const GeneratorRun run = runGenerator(fixture(c.file), {});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
    }
}

TEST(TextgenTest, SoundCatalogsGenerateTheAccessorAndTables)
{
    const GeneratorRun small = runGenerator(fixture("en_small.json"), {fixture("good_de.json")},
                                   {QStringLiteral("--accessor"), QStringLiteral("--function"), QStringLiteral("tables")});
    EXPECT_EQ(small.exitCode, 0) << small.errors.toStdString();
    QStringList written = small.written;
    written.sort();
    EXPECT_EQ(written.join(u' ').toStdString(), "S.cpp S.h Texts.cpp Texts.h tables.cpp tables.qrc");

    const GeneratorRun shipped = runGenerator(QStringLiteral(QUELT_ENGLISH_CATALOG_PATH), {});
    EXPECT_EQ(shipped.exitCode, 0) << shipped.errors.toStdString();
}

} // namespace
