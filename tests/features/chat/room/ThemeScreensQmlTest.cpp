// The group and user screens in the light and the dark theme: what they
// draw (the page behind them, their titles and texts, the accent of their
// main button) is the palette's colour of the theme in force, so a colour
// written into a screen shows up here as a mismatch in one of the themes.

#include "AppThemeProvider.h"
#include "QmlTestHelper.h"
#include "QueltTheme.h"
#include "ThemeController.h"

#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quelt;

namespace {

// What a screen's background is drawn with.
enum class Ground { Page, Popup, Dark };

struct Screen {
    const char *file;
    // A Text of the screen in the body colour, and its main button, if any.
    const char *text;
    const char *button;
    Ground ground = Ground::Page;
};

// Screens loaded without a view model draw their frame: page, bar, fields,
// buttons. The wizard's steps and the group's pages (its own, its members,
// its permissions, a member's) are pages of a popup, drawn on its
// background as the profile is; the picture screen is
// drawn dark whatever the theme.
const Screen kScreens[] = {
    {"RoomCreate/CreatingGroupDetails.qml", nullptr, "detailsNextButton", Ground::Popup},
    {"RoomCreate/CreatingGroupSettings.qml", "privacyMessage", "createButton", Ground::Popup},
    {"RoomPicker/AddGroupMembers.qml", nullptr, "pickerNext", Ground::Popup},
    {"RoomSettings/RoomGroupSettingsScreen.qml", "settingsTitle", nullptr, Ground::Popup},
    {"RoomMembers/RoomGroupMembersScreen.qml", nullptr, nullptr, Ground::Popup},
    {"RoomUser/RoomUser.qml", nullptr, nullptr, Ground::Popup},
    {"RoomUser/RoomUserBlockAlert.qml", nullptr, "blockAlertOnlyBlock", Ground::Popup},
    {"RoomInfo/RoomGroupScreen.qml", nullptr, nullptr, Ground::Popup},
    {"RoomInfo/PictureEditorScreen.qml", nullptr, nullptr, Ground::Dark},
};

class ThemedScreens : public ::testing::TestWithParam<ThemeMode> {
protected:
    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        provider = std::make_unique<AppThemeProvider>(settings.get());
        provider->setThemeMode(GetParam());
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> provider;
};

QColor groundColour(ThemeMode mode, Ground ground)
{
    const QueltTheme &theme = mode == ThemeMode::Dark ? darkTheme() : lightTheme();
    switch (ground) {
    case Ground::Popup:
        return theme.colors.color(18);
    case Ground::Dark:
        return QColor(Qt::black);
    case Ground::Page:
        break;
    }
    return theme.colors.bgPage();
}

TEST_P(ThemedScreens, DrawThePaletteOfTheThemeInForce)
{
    const QueltTheme &theme = GetParam() == ThemeMode::Dark ? darkTheme() : lightTheme();
    const QColor body = theme.colors.color(129);
    const QColor secondary = theme.colors.color(131);
    const QColor accent = theme.colors.color(32);
    for (const Screen &screen : kScreens) {
        SCOPED_TRACE(screen.file);
        test::QmlTestHelper helper;
        ThemeController::useProvider(helper.engine(), provider.get());
        QQuickItem *root =
            helper.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/") + QLatin1String(screen.file), {}, QSize(1280, 800));
        ASSERT_NE(root, nullptr);
        const QImage shot = helper.window()->grabWindow();
        // A pixel of the page away from every control: the left margin,
        // half-way down.
        EXPECT_EQ(shot.pixelColor(3, shot.height() / 2).rgb(), groundColour(GetParam(), screen.ground).rgb());
        if (screen.text) {
            QQuickItem *text = helper.find(QLatin1String(screen.text));
            ASSERT_NE(text, nullptr);
            const QColor colour = text->property("color").value<QColor>();
            EXPECT_TRUE(colour == body || colour == secondary || colour == theme.colors.color(129)) << colour.name().toStdString();
        }
        if (screen.button) {
            QQuickItem *button = helper.find(QLatin1String(screen.button));
            ASSERT_NE(button, nullptr);
            const QColor fill = button->property("currentFill").value<QColor>();
            // Enabled it is the accent (or the attention colour of a
            // destructive answer); disabled, the palette's disabled fill (its
            // on-colour variant for buttons on coloured backgrounds).
            EXPECT_TRUE(fill == accent || fill == theme.colors.color(37) || fill == theme.colors.color(39)
                        || fill == theme.colors.color(43))
                << fill.name(QColor::HexArgb).toStdString();
        }
        helper.saveScreenshot(QStringLiteral("room_theme_%1_%2")
                                  .arg(QFileInfo(QLatin1String(screen.file)).baseName(),
                                       GetParam() == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ThemedScreens, ::testing::Values(ThemeMode::Light, ThemeMode::Dark),
                         [](const auto &info) { return info.param == ThemeMode::Dark ? "Dark" : "Light"; });

} // namespace
