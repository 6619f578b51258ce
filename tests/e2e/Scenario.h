#pragma once

// One scenario: the program on a fresh profile, a user registered for it on
// the scenario's homeserver, and the other user (matrix-nio) in a process of
// its own.

#include "AppSession.h"
#include "E2eServer.h"
#include "HomeserverEnv.h"
#include "NioPeer.h"
#include "QtGTestPrinters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

// An answer of the other user that must be "ok"; its "error" says why not.
#define ASSERT_PEER(answer)                                                                                      \
    ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

namespace quelt::test {

// Set in the environment of a copy of this program that a scenario starts as
// the same user's program on another machine (QUELT_E2E_USER and
// QUELT_E2E_PASSWORD sign it in): it signs in, waits until the chat list
// has settled, and ends.
inline constexpr char kEarlierDeviceVariable[] = "QUELT_E2E_EARLIER_DEVICE";
int runEarlierDevice();
// Set (to the part it plays) in the environment of a copy of this program
// that a scenario starts as another device of the same user, one that does
// more than sign in.
inline constexpr char kDeviceRoleVariable[] = "QUELT_E2E_DEVICE_ROLE";
int runDeviceRole(const QString &role);

// Set in the environment of a copy of this program that a scenario starts as
// the user's own program on this same machine: it keeps its profile in the
// folder QUELT_E2E_PROFILE names (the same for every copy a scenario
// starts), uses the scenario's secret service, and runs the part of the
// scenario this variable names instead of the scenarios.
inline constexpr char kProgramPartVariable[] = "QUELT_E2E_PROGRAM_PART";
int runProgramPart(const QString &part);

// What the homeserver holds for `user` (read with the token of its
// registration, a device of its own): the answer of GET `path`, empty when
// there is none.
QJsonObject readOnServer(const tesths::TestUser &user, const QString &path);

// Why a wallet scenario is skipped against a real server: the program offers
// the wallet only on a homeserver with the blockchain extension (address
// binding, the sealed login), which the test homeserver plays.
inline constexpr char kWalletNeedsTheExtension[] =
    "the wallet is offered only by a homeserver with the blockchain extension, which the test homeserver plays";

class Scenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = matrix::test::NioPeer::unavailableReason();
        ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
        me = tesths::HomeserverEnv::instance().registerUser(QStringLiteral("e2e"));
        ASSERT_FALSE(me.userId.isEmpty()) << "no account could be registered on " << server().toString().toStdString();
    }

    // The homeserver the scenario talks to.
    QUrl server() const { return m_server; }
    // Talks to the homeserver at `url` instead, as a user registered there.
    void useServer(const QUrl &url)
    {
        m_server = url;
        me = tesths::HomeserverEnv::registerUserAt(url, QStringLiteral("e2e"));
        ASSERT_FALSE(me.userId.isEmpty()) << "no account could be registered on " << url.toString().toStdString();
    }

    // Starts the program and signs our user in through its screens.
    void startSignedIn()
    {
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.signIn(server(), me.userId, me.password));
    }

    // Starts the other user and registers it: nora (her user id).
    void startNora()
    {
        ASSERT_TRUE(nio.start()) << nio.diagnostics().toStdString();
        const QJsonObject login = nio.call("login", {{"base_url", server().toString()},
                                                     {"user", "nora" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                                                     {"password", "nora-password"},
                                                     {"register", true}});
        ASSERT_PEER(login);
        nora = login.value("user_id").toString();
    }

    // A room of nora's that we are invited to (encrypted or not) and have
    // joined through the program's own sync: the room's id.
    void noraInvitesUs(bool encrypted, const QString &name)
    {
        const QJsonObject created = nio.call("create_room", {{"invite", QJsonArray{me.userId}},
                                                             {"encrypted", encrypted},
                                                             {"name", name}});
        ASSERT_PEER(created);
        roomId = created.value("room_id").toString();
    }

    // Runs the same user's program on another machine (a fresh profile and
    // a secret service of its own) until it has signed in and settled.
    ::testing::AssertionResult signInOnAnotherMachine();

    QUrl m_server = E2eServer::baseUrl();
    tesths::TestUser me;
    AppSession app;
    matrix::test::NioPeer nio{QStringLiteral(QUELT_E2E_PEER_SCRIPT)};
    QString nora;
    QString roomId;
};

} // namespace quelt::test
