// A wallet link the desktop opens with the program while it runs: the new
// process hands it to the running one over the inbox socket and ends.

#include "AppComposition.h"
#include "AppLinksService.h"
#include "LinkInbox.h"

#include "Await.h"
#include "Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::kestrom::tonconnect;

namespace {

class LinkHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The second process reads the same preferences: the inbox name and
        // the universal-link host.
        QSettings settings(home.filePath(QStringLiteral("config/Quelt/Quelt.conf")), QSettings::IniFormat);
        settings.setValue(AppComposition::inboxNameKey, socketName());
        settings.setValue(QStringLiteral("wallet/universal_link_host"), QStringLiteral("link.wallet.example"));
        settings.sync();
        preferences = std::make_shared<QSettings>(settings.fileName(), QSettings::IniFormat);
        inbox.setMessageHandler(background::LinkInbox::linkChannel,
                                AppComposition::inboxLinkHandler(source, preferences));
        ASSERT_TRUE(inbox.listen());
    }

    QString socketName() const { return home.filePath(QStringLiteral("inbox")); }

    // Runs the program with `argument` as the desktop would; its exit code.
    int runProgram(const QString &argument)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUELT_PROGRAM), {argument});
        if (!program.waitForStarted(10000))
            return -1;
        // The inbox answers on this thread's loop: turn it while waiting.
        if (!QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, 30000)) {
            program.kill();
            program.waitForFinished();
            return -2;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
    }

    QTemporaryDir home;
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<AppLinksSource> source = std::make_shared<AppLinksSource>();
    AppLinksService links{*source, AppLinksSettings{QStringLiteral("link.wallet.example")}};
    background::LinkInbox inbox{Clock::system(), socketName()};
};

TEST_F(LinkHandOverTest, TheProgramStartedWithAWalletLinkHandsItToTheRunningOneAndEnds)
{
    const QFileInfo socket(socketName());
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions())
        << "only this user may hand a link over";

    const QString query = QStringLiteral("v=2&id=%1&r=%7B%22manifestUrl%22%3A%22https%3A%2F%2Fd.example%2Fm.json%22%2C"
                                         "%22items%22%3A%5B%7B%22name%22%3A%22ton_addr%22%7D%5D%7D&ret=none")
                              .arg(QString(64, QLatin1Char('a')));
    struct Case {
        const char *what;
        QString link;
    };
    const std::vector<Case> cases{
        {"the tc scheme", QStringLiteral("tc://?") + query},
        {"the universal-link host", QStringLiteral("https://link.wallet.example/ton-connect?") + query},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(runProgram(c.link), 0) << c.what;
        const auto *connect = std::get_if<TonConnectAppLinksData>(&links.linksStream().value());
        ASSERT_NE(connect, nullptr) << c.what;
        EXPECT_EQ(connect->query.id, QString(64, QLatin1Char('a'))) << c.what;
        links.handleAppLink(QUrl(QStringLiteral("quelt://reset?link=https%3A%2F%2Freset.example")));
    }
}

TEST_F(LinkHandOverTest, TheInboxTakesOnlyWalletLinksWithinTheBound)
{
    struct Case {
        const char *what;
        QByteArray message;
        std::optional<QByteArray> answer;
    };
    const QByteArray tc = "tc://?v=2&id=a&r=x&ret=none";
    const std::vector<Case> cases{
        {"a tc link", tc, QByteArray("taken")},
        {"another scheme", "quelt://login?loginToken=t", QByteArray("refused")},
        {"an https page on another host", "https://other.example/?v=2&id=a&r=x&ret=none", QByteArray("refused")},
        {"over eight KiB", tc + "&pad=" + QByteArray(8200, 'p'), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto answer = test::await(
            background::LinkInbox::handOver(socketName(), background::LinkInbox::linkChannel, c.message,
                                            Clock::system()),
            std::chrono::seconds(10));
        EXPECT_EQ(answer, c.answer) << c.what;
    }
    EXPECT_EQ(test::await(background::LinkInbox::handOver(socketName(), QStringLiteral("sso.callback"),
                                                          "quelt://login?loginToken=t", Clock::system()),
                          std::chrono::seconds(10)),
              std::nullopt)
        << "the sign-in channel takes nothing while no sign-in waits";
}

TEST_F(LinkHandOverTest, ASecondInboxLeavesTheRunningOneInPlace)
{
    background::LinkInbox second(Clock::system(), socketName());
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(inbox.isListening());
    EXPECT_EQ(test::await(background::LinkInbox::handOver(socketName(), background::LinkInbox::linkChannel,
                                                          "tc://?v=2&id=a&r=x&ret=none", Clock::system()),
                          std::chrono::seconds(10)),
              QByteArray("taken"));
}

} // namespace
