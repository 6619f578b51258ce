// The include directions between the application's layers, read from the
// source tree: each include, quoted or in angle brackets, is resolved to the
// header it names and checked against the layers its includer may reach.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quelt {
namespace {

const QDir &sourceRoot()
{
    static const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    return root;
}

// The layer a file under src/ or platform/ belongs to: "platform" for every
// platform library, "features/<name>" for a feature, else the first folder
// under src/.
QString layerOf(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.value(0) == QLatin1String("platform"))
        return QStringLiteral("platform");
    if (parts.value(1) == QLatin1String("features") && parts.size() > 3)
        return QStringLiteral("features/") + parts.value(2);
    return parts.value(1);
}

// What each layer of src/ may include besides itself and platform/. The
// lowest come first; a feature reaches every layer below the features, and
// the start-up (features/initialization) and the entry point (app) put the
// whole program together.
const QHash<QString, QSet<QString>> &allowedLayers()
{
    static const QHash<QString, QSet<QString>> table = [] {
        const QSet<QString> belowFeatures{"utils",      "generated",  "core",      "extensions",
                                          "ui",         "logic",      "navigation", "background",
                                          "kestrom_core", "kestrom_repository"};
        QHash<QString, QSet<QString>> t{
            {"utils", {}},
            {"generated", {"utils"}},
            {"core", {"utils", "generated"}},
            {"extensions", {"utils", "generated", "core"}},
            {"ui", {"utils", "generated", "core", "extensions"}},
            {"logic", {"utils", "generated", "core", "extensions", "ui"}},
            {"background", {"utils", "generated", "core"}},
            {"navigation", {"utils", "generated", "core", "extensions", "ui", "logic"}},
            {"kestrom_core", {"utils"}},
            {"kestrom_repository", {"utils", "core", "kestrom_core"}},
            {"features", belowFeatures},
        };
        return t;
    }();
    return table;
}

bool mayInclude(const QString &from, const QString &to)
{
    if (from == to || to == QLatin1String("platform"))
        return true;
    if (from == QLatin1String("app") || from == QLatin1String("features/initialization"))
        return true;
    const QString key = from.startsWith(QLatin1String("features/")) ? QStringLiteral("features") : from;
    return allowedLayers().value(key).contains(to);
}

// Platform headers that stay inside platform/matrix: the request pipeline
// that carries the session's token, and the door to a client's transport,
// token, store and encryption.
const QSet<QString> &platformInternals()
{
    static const QSet<QString> internals{QStringLiteral("platform/matrix/MatrixHttp.h"),
                                         QStringLiteral("platform/matrix/ClientInternals.h")};
    return internals;
}

struct Include {
    QString file; // relative to the source root
    int line = 0;
    QString text; // as written between the quotes or the angle brackets
};

// Every include under `folder`. The build puts each library's folder on the
// include path of everything linking it, so `<Clock.h>` reaches a header of
// the tree as surely as `"Clock.h"` does: both forms are read.
QList<Include> includesIn(const QString &folder)
{
    static const QRegularExpression pattern(QStringLiteral(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re"));
    QList<Include> found;
    QDirIterator files(sourceRoot().filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            const auto match = pattern.match(line);
            if (match.hasMatch())
                found.append({sourceRoot().relativeFilePath(path), number, match.captured(1)});
        }
    }
    return found;
}

// Every header under src/ and platform/, by the name an include uses for it
// (its file name, and for headers in a subfolder of a library also that
// subfolder and name, as "e2ee/EncryptedFile.h").
class HeaderIndex {
public:
    HeaderIndex()
    {
        for (const QString &top : {QStringLiteral("src"), QStringLiteral("platform")}) {
            QDirIterator files(sourceRoot().filePath(top), {QStringLiteral("*.h")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString relative = sourceRoot().relativeFilePath(files.next());
                const QStringList parts = relative.split(QLatin1Char('/'));
                m_byName[parts.last()].append(relative);
                if (parts.size() > 1)
                    m_byName[parts.mid(parts.size() - 2).join(QLatin1Char('/'))].append(relative);
            }
        }
    }

    // The header `include` in `includer` names: the one next to the
    // includer, else the only one of that name, else the one in the
    // includer's layer; empty for headers outside the two trees (Qt, the
    // standard library, packages, generated files) and for names the tree
    // does not settle.
    QString resolve(const Include &include) const
    {
        const QString beside = QFileInfo(include.file).path() + QLatin1Char('/') + include.text;
        if (QFileInfo::exists(sourceRoot().filePath(beside)))
            return QDir::cleanPath(beside);
        const QStringList candidates = m_byName.value(include.text);
        if (candidates.size() == 1)
            return candidates.first();
        QStringList sameLayer;
        for (const QString &candidate : candidates)
            if (layerOf(candidate) == layerOf(include.file))
                sameLayer << candidate;
        return sameLayer.size() == 1 ? sameLayer.first() : QString();
    }

private:
    QHash<QString, QStringList> m_byName;
};

QString describe(const Include &include, const QString &target)
{
    return QStringLiteral("%1:%2 includes %3 (%4)").arg(include.file).arg(include.line).arg(include.text, target);
}

TEST(LayerRulesTest, LayersOfTheApplicationIncludeOnlyTheLayersBelowThem)
{
    const HeaderIndex index;
    QStringList broken;
    int resolved = 0;
    for (const Include &include : includesIn(QStringLiteral("src"))) {
        const QString target = index.resolve(include);
        if (target.isEmpty())
            continue;
        ++resolved;
        if (!mayInclude(layerOf(include.file), layerOf(target)))
            broken << describe(include, target);
    }
    EXPECT_GT(resolved, 500) << "the includes were not read";
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
}

TEST(LayerRulesTest, PlatformLibrariesIncludeNothingFromTheApplication)
{
    const HeaderIndex index;
    QStringList broken;
    for (const Include &include : includesIn(QStringLiteral("platform"))) {
        const QString target = index.resolve(include);
        if (target.startsWith(QLatin1String("src/")))
            broken << describe(include, target);
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
}

// The application reaches the homeserver through the client's typed calls,
// and view models keep platform types out of the header the views see.
TEST(LayerRulesTest, TheApplicationKeepsToThePlatformsPublicHeaders)
{
    const HeaderIndex index;
    QStringList broken;
    for (const Include &include : includesIn(QStringLiteral("src"))) {
        const QString target = index.resolve(include);
        if (platformInternals().contains(target))
            broken << describe(include, target);
        // The clock is the one time source of every layer, injected into
        // view models like everything else; it carries no platform type.
        else if (include.file.endsWith(QLatin1String("ViewModel.h")) && target.startsWith(QLatin1String("platform/")) &&
                 target != QLatin1String("platform/common/Clock.h"))
            broken << describe(include, target) + QStringLiteral(": a view model header");
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
}

// The rules themselves: a sample of includes they must allow and refuse.
TEST(LayerRulesTest, TheTableReadsAsTheLayersAreOrdered)
{
    const std::map<std::pair<QString, QString>, bool> cases{
        {{"ui", "utils"}, true},           {{"ui", "logic"}, false},
        {{"logic", "navigation"}, false},  {{"navigation", "logic"}, true},
        {{"core", "extensions"}, false},   {{"extensions", "core"}, true},
        {{"features/home", "features/initialization"}, false},
        {{"features/home", "features/home"}, true},
        {{"features/initialization", "features/home"}, true},
        {{"logic", "features/home"}, false}, {{"app", "features/auth"}, true},
        {{"utils", "core"}, false},        {{"core", "platform"}, true},
        {{"kestrom_core", "core"}, false}, {{"features/wallet", "kestrom_core"}, true},
        {{"kestrom_repository", "kestrom_core"}, true}, {{"kestrom_core", "kestrom_repository"}, false},
    };
    for (const auto &[layers, allowed] : cases)
        EXPECT_EQ(mayInclude(layers.first, layers.second), allowed)
            << layers.first.toStdString() << " -> " << layers.second.toStdString();
    EXPECT_EQ(layerOf("src/features/home/HomeViewModel.cpp"), "features/home");
    EXPECT_EQ(layerOf("src/ui/crop/PhotoValue.h"), "ui");
    EXPECT_EQ(layerOf("platform/matrix/e2ee/Olm.h"), "platform");
}

// An include in angle brackets reaches a header of the tree as the build's
// include folders do, and one of Qt or the standard library reaches none.
TEST(LayerRulesTest, IncludesInAngleBracketsResolveToTheTreesHeaders)
{
    const HeaderIndex index;
    const Include tree{QStringLiteral("src/ui/popups/core/DesktopSnackbar.h"), 3, QStringLiteral("Clock.h")};
    EXPECT_EQ(index.resolve(tree), "platform/common/Clock.h");
    const Include qt{QStringLiteral("src/ui/popups/core/DesktopSnackbar.h"), 4, QStringLiteral("QObject")};
    EXPECT_TRUE(index.resolve(qt).isEmpty());
    const QList<Include> read = includesIn(QStringLiteral("src/ui/popups/core"));
    EXPECT_TRUE(std::any_of(read.cbegin(), read.cend(), [](const Include &include) {
        return include.file == QLatin1String("src/ui/popups/core/DesktopSnackbar.h") && include.text == QLatin1String("Clock.h");
    })) << "angle-bracket includes were not read";
}

} // namespace
} // namespace quelt
