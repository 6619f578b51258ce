// Switching the interface language with a profile-like popup open: the new
// catalog is installed, every bound text re-evaluates and the window draws a
// frame (target under 200 ms per switch).
#include "Intl.h"
#include "MessagesAll.h"
#include "QmlTestHelper.h"
#include "S.h"

#include <QGuiApplication>
#include <QQuickItem>

#include <benchmark/benchmark.h>

namespace {

const char *const kProfilePopup = R"(
import QtQuick
import Quelt.Texts

Rectangle {
    width: 420; height: 760
    color: "#ffffff"
    Column {
        x: 16; y: 16; width: parent.width - 32
        spacing: 6
        Text { text: Texts.main_menu_profile; font.pixelSize: 22; font.bold: true }
        Text { text: Texts.tr.room_group_members_count(21) }
        Repeater {
            model: [Texts.profile_change_photo, Texts.profile_edit_name, Texts.profile_field_id,
                    Texts.profile_field_id_copied, Texts.profile_field_email_copied, Texts.profile_accounts,
                    Texts.profile_accounts_add, Texts.profile_accounts_sign_in_again, Texts.profile_settings_notifications,
                    Texts.confidentiality, Texts.settings_blocked_users, Texts.language, Texts.theme_mode,
                    Texts.profile_experimental_features, Texts.profile_experimental_features_browser,
                    Texts.profile_experimental_features_group_calls, Texts.profile_experimental_features_multi_acc,
                    Texts.change_password_widget, Texts.profile_remove_email, Texts.delete_user_account,
                    Texts.profile_about, Texts.profile_about_title, Texts.profile_about_item_version,
                    Texts.profile_about_item_build_number, Texts.profile_show_system_messages,
                    Texts.main_menu_wallet, Texts.main_menu_contacts, Texts.main_menu_logout]
            Text { width: parent.width; wrapMode: Text.Wrap; text: modelData }
        }
        Text { width: parent.width; wrapMode: Text.Wrap; text: Texts.profile_delete_avatar_description }
        Text { width: parent.width; wrapMode: Text.Wrap; text: Texts.logout_alert_description }
    }
}
)";

void BM_SwitchLanguageWithProfileOpen(benchmark::State &state, const char *language)
{
    quelt::texts::Intl::resetForTesting();
    quelt::S::load(QStringLiteral("en"));
    quelt::test::QmlTestHelper qml;
    if (!qml.load(QString::fromLatin1(kProfilePopup), {}, QSize(420, 760))) {
        state.SkipWithError("the popup did not load");
        return;
    }
    // Both catalogs are read once before timing, as after the first visit.
    quelt::S::load(QString::fromLatin1(language));
    quelt::S::load(QStringLiteral("en"));
    bool toEnglish = false;
    for (auto _ : state) {
        quelt::S::load(toEnglish ? QStringLiteral("en") : QString::fromLatin1(language));
        toEnglish = !toEnglish;
        benchmark::DoNotOptimize(qml.window()->grabWindow());
    }
    quelt::texts::Intl::resetForTesting();
}
BENCHMARK_CAPTURE(BM_SwitchLanguageWithProfileOpen, id, "id")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwitchLanguageWithProfileOpen, pt, "pt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwitchLanguageWithProfileOpen, ru, "ru")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwitchLanguageWithProfileOpen, sr, "sr")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
