#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace quelt {
namespace {

// Every line under `folder` of the source tree that contains one of
// `needles`, as "path:line: text".
QStringList linesContaining(const QString &folder, const QStringList &needles)
{
    const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    QStringList found;
    QDirIterator files(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << root.relativeFilePath(path) + QStringLiteral(": unreadable");
            continue;
        }
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            for (const QString &needle : needles) {
                if (line.contains(needle)) {
                    found << QStringLiteral("%1:%2: %3").arg(root.relativeFilePath(path)).arg(number).arg(line.trimmed());
                    break;
                }
            }
        }
    }
    return found;
}

// The application reaches the homeserver only through the Matrix client:
// no authorization header, no client-server or server-admin path, and no
// reading of a session's access token is written anywhere under src/.
TEST(SourceRulesTest, TheApplicationLeavesHomeserverRequestsToTheClient)
{
    const QStringList needles{QStringLiteral("Bearer"), QStringLiteral("_matrix/"), QStringLiteral("_synapse/"),
                              QStringLiteral("accessToken()")};
    const QStringList found = linesContaining(QStringLiteral("src"), needles);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The public part of a class declaration in a header: from the class's
// opening line to its first "private:" or "protected:".
QString publicPartOf(const QString &header, const QString &className)
{
    QFile file(QDir(QStringLiteral(QUELT_SOURCE_DIR)).filePath(header));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("class ") + className + QStringLiteral(" : public QObject"));
    if (start < 0)
        return {};
    qsizetype end = text.indexOf(QStringLiteral("\nprivate:"), start);
    const qsizetype protectedAt = text.indexOf(QStringLiteral("\nprotected:"), start);
    if (protectedAt >= 0 && (end < 0 || protectedAt < end))
        end = protectedAt;
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The client hands out no transport, token, database or encryption object:
// what the application needs of them is a typed call of the client.
TEST(SourceRulesTest, TheMatrixClientKeepsItsTransportTokenStoreAndEncryption)
{
    const QString api = publicPartOf(QStringLiteral("platform/matrix/MatrixClient.h"), QStringLiteral("MatrixClient"));
    ASSERT_TRUE(api.contains(QStringLiteral("decryptEvent("))) << "the public part was not found";
    // The database and encryption go in (the constructor, adoptStore), never out.
    for (const char *door : {"http()", "accessToken()", "store() const", "encryption() const", "withStore(",
                             "MatrixHttp &", "e2ee::Encryption *"}) {
        EXPECT_FALSE(api.contains(QLatin1String(door))) << "MatrixClient's public part offers " << door;
    }
    const QStringList found = linesContaining(QStringLiteral("src"), {QStringLiteral("ClientInternals")});
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The search itself finds what it looks for (a rule that reads no file
// would pass for ever).
TEST(SourceRulesTest, TheSearchFindsTheClientsOwnRequests)
{
    EXPECT_FALSE(linesContaining(QStringLiteral("platform/matrix"), {QStringLiteral("Bearer")}).isEmpty());
    EXPECT_FALSE(linesContaining(QStringLiteral("platform/matrix"), {QStringLiteral("_matrix/")}).isEmpty());
}

// One logging style: the program's code logs through its logging categories,
// whose records reach the log storage and its scrubber; an uncategorised
// message or a direct console print would go around them.
TEST(SourceRulesTest, CodeLogsThroughCategoriesOnly)
{
    const QStringList needles{QStringLiteral("qDebug("),   QStringLiteral("qInfo("),   QStringLiteral("qWarning("),
                              QStringLiteral("qCritical("), QStringLiteral("std::cerr"), QStringLiteral("std::cout"),
                              QStringLiteral("printf(")};
    for (const QString &folder : {QStringLiteral("src"), QStringLiteral("platform")}) {
        const QStringList found = linesContaining(folder, needles);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(linesContaining(QStringLiteral("tests/core/log"), {QStringLiteral("qWarning(")}).isEmpty());
}

// Colours come from the theme, so both themes reach every screen: a colour
// written into a feature's or the kit's QML stays the same in the dark theme.
// The files below draw what no theme colour describes; each says why.
const QHash<QString, QString> &colourLiteralExceptions()
{
    static const QString overPictures = QStringLiteral("drawn over photos and video, dark whatever the theme");
    static const QString shadows = QStringLiteral("shadows and dimming scrims: black at a low opacity in both themes");
    static const QString brand = QStringLiteral("the brand's violet gradient, which the palette does not hold");
    static const QHash<QString, QString> exceptions{
        {"src/features/chat/widgets/media_preview/MediaPreviewPopup.qml", overPictures},
        {"src/features/chat/widgets/media_preview/MediaPreviewIconButton.qml", overPictures},
        {"src/features/chat/widgets/media_preview/MediaPreviewRouteLayout.qml", overPictures},
        {"src/features/chat/widgets/chat_message/attachment/ChatMessageAttachmentImageFullSize.qml", overPictures},
        {"src/features/chat/widgets/chat_message/attachment/ChatMessageAttachmentImage.qml", overPictures},
        {"src/features/chat/widgets/chat_message/attachment/ChatMessageImageBubble.qml", overPictures},
        {"src/features/chat/widgets/chat_message/qml/ChatMessageProcessingBubble.qml", overPictures},
        {"src/features/chat/widgets/chat_message_input/attachment/AttachmentSelectedItem.qml", overPictures},
        {"src/features/chat/widgets/chat_message_input/attachment/AttachmentsGalleryPopup.qml", overPictures},
        {"src/features/chat/widgets/chat_message_input/clipboard_image/ClipboardImagePreview.qml", overPictures},
        {"src/features/chat/widgets/chat_message_input/gif_picker/GifPreviewOverlay.qml", overPictures},
        {"src/features/chat/room/info/PictureEditorScreen.qml", overPictures},
        {"src/ui/gallery/qml/GalleryImagesGridAssetItemSelectableMarker.qml", overPictures},
        {"src/ui/popups/qml/ModernSnackBar.qml", QStringLiteral("the dark toast, the same over both themes")},
        {"src/ui/popups/qml/PopupShadow.qml", shadows},
        {"src/ui/popups/qml/AppMenuPopUp.qml", shadows},
        {"src/ui/qml/AppBarWithUnderScrollBorder.qml", shadows},
        {"src/ui/qml/InkResponse.qml", QStringLiteral("hover and press tints: a low-opacity black or white chosen by the theme's darkness")},
        {"src/features/drawer/AppDrawerHost.qml", shadows},
        {"src/features/chat/conversation/qml/ConfirmSheet.qml", shadows},
        {"src/features/chat/widgets/chat_drag_drop_attach/ChatDragDropAttach.qml", shadows},
        {"src/features/chat/widgets/chat_message/qml/ChatMessageOverlayPopUp.qml", shadows},
        {"src/features/security/SecureBootstrapScreen.qml", shadows},
        {"src/features/wallet/accounts/WalletAccountTabActive.qml", shadows},
        {"src/ui/qml/AppLogo.qml", brand},
        {"src/ui/gallery/qml/PhotoPicker.qml", brand},
        {"src/features/drawer/AppDrawer.qml", brand},
        {"src/features/profile/ProfileAvatar.qml", brand},
        {"src/features/initialization/LoadingScreen.qml", brand},
        {"src/features/orvane/widgets/OrvaneColors.qml",
         QStringLiteral("the quest pages' own dark colours, the same whatever the theme")},
        {"src/features/chat/widgets/chat_message/qml/ChatMessageReactions.qml",
         QStringLiteral("the gold of a donation chip, the same in both themes")},
        {"src/features/call/CallColors.qml",
         QStringLiteral("the call screens' dark palette, the same in both themes")},
    };
    return exceptions;
}

// Every colour written as a value in the QML under `folder`: "#RRGGBB" and
// its kin, a named colour, or Qt.rgba/hsla/hsva of numbers. "transparent"
// is no colour, and a colour computed from a theme colour is the theme's.
QStringList colourLiteralsIn(const QString &folder, bool withExceptions)
{
    static const QRegularExpression literal(QStringLiteral(
        R"re("#[0-9A-Fa-f]{3,8}"|"(white|black|red|green|blue|yellow|gray|grey|orange|purple|magenta|cyan|pink)"|Qt\.(rgba|hsla|hsva|rgb)\(\s*[0-9.])re"));
    const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    QStringList found;
    QDirIterator files(root.filePath(folder), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relative = root.relativeFilePath(files.next());
        if (withExceptions && colourLiteralExceptions().contains(relative))
            continue;
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;
            if (literal.match(line).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(relative).arg(number).arg(line.trimmed());
        }
    }
    return found;
}

TEST(SourceRulesTest, FeatureAndKitQmlTakeTheirColoursFromTheTheme)
{
    for (const QString &folder : {QStringLiteral("src/features"), QStringLiteral("src/ui")}) {
        const QStringList found = colourLiteralsIn(folder, true);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
    // An exception that no longer holds a literal is one to strike off.
    const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    for (auto it = colourLiteralExceptions().cbegin(); it != colourLiteralExceptions().cend(); ++it) {
        const QString folder = QFileInfo(it.key()).path();
        const QStringList inFolder = colourLiteralsIn(folder, false);
        const bool stillHolds = std::any_of(inFolder.cbegin(), inFolder.cend(), [&](const QString &line) {
            return line.startsWith(it.key() + QLatin1Char(':'));
        });
        EXPECT_TRUE(stillHolds) << it.key().toStdString() << " is listed but draws only theme colours";
    }
    // The search itself finds a literal where one is written.
    EXPECT_FALSE(colourLiteralsIn(QStringLiteral("src/app/fallback"), false).isEmpty());
}

// Every use of a stock Qt Quick Controls dialog or text field in the QML
// under `folder`: an element declared as Dialog or TextField (qualified or
// not), or a component built on one.
QStringList stockControlsIn(const QString &folder)
{
    static const QRegularExpression stock(
        QStringLiteral(R"re((^|[\s:;{])(\w+\.)?(Dialog|TextField)\s*\{)re"));
    const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    QStringList found;
    QDirIterator files(root.filePath(folder), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relative = root.relativeFilePath(files.next());
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;
            if (stock.match(line).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(relative).arg(number).arg(line.trimmed());
        }
    }
    return found;
}

// Screens ask and take text through the kit: its alert sheets and popups
// and its form fields carry the theme, the popup navigation and the
// keyboard rules; a stock dialog or text field brings the desktop style's
// own look into one screen.
TEST(SourceRulesTest, FeatureQmlUsesTheKitsAlertsAndFields)
{
    const QStringList found = stockControlsIn(QStringLiteral("src/features"));
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    // The search itself finds the kit's own inputs, which wrap the stock ones.
    const QStringList kit = stockControlsIn(QStringLiteral("src/ui"));
    EXPECT_FALSE(kit.isEmpty());
}

} // namespace
} // namespace quelt
