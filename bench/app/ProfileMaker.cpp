// Signs the program's first account in on a homeserver, writing exactly what
// the program keeps for a signed-in account (the account list and the
// database password in the keychain, the encrypted database), then ends.
// Run it with the same HOME, XDG folders and secret service as the program.
//
//   quelt-bench-profile --homeserver URL --user NAME --password PASSWORD
//   quelt-bench-profile --forget     removes every keychain entry of the program
#include "KeychainSecureStorage.h"
#include "Matrix.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<int> signIn(quelt::Matrix &matrix, QString homeserver, QString user, QString password)
{
    co_await matrix.init();
    if (matrix.client()->isLoggedIn()) {
        std::fprintf(stderr, "the profile is signed in already\n");
        co_return 0;
    }
    const quelt::LoginModels signedIn = co_await matrix.login(user, password, homeserver);
    // The program syncs on its own next start; the profile only needs the session.
    matrix.client()->stopSync();
    std::printf("signed in %s\n", signedIn.userId.toUtf8().constData());
    co_return 0;
}

QCoro::Task<int> forget()
{
    quelt::KeychainSecureStorage keychain;
    const auto entries = co_await keychain.findByPrefix(QString());
    for (const auto &entry : entries)
        co_await keychain.remove(entry.first);
    std::printf("forgot %zu keychain entries\n", entries.size());
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's names: they choose its folders and keychain entries.
    QCoreApplication::setOrganizationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelt"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Signs the program's first account in"));
    parser.addHelpOption();
    const QCommandLineOption homeserver(QStringLiteral("homeserver"), QStringLiteral("Homeserver address."),
                                        QStringLiteral("url"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."),
                                      QStringLiteral("password"));
    const QCommandLineOption forgetOption(QStringLiteral("forget"),
                                          QStringLiteral("Remove every keychain entry of the program."));
    parser.addOptions({homeserver, user, password, forgetOption});
    parser.process(app);
    if (parser.isSet(forgetOption)) {
        try {
            return QCoro::waitFor(forget());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot clear the keychain: %s\n", e.what());
            return 1;
        }
    }
    if (!parser.isSet(homeserver) || !parser.isSet(user) || !parser.isSet(password)) {
        std::fprintf(stderr, "--homeserver, --user and --password are needed\n");
        return 2;
    }
    auto &matrix = quelt::Matrix::instance();
    int rc = 1;
    try {
        rc = QCoro::waitFor(signIn(matrix, parser.value(homeserver), parser.value(user), parser.value(password)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sign-in failed: %s\n", e.what());
    }
    matrix.checkpointDatabases();
    return rc;
}
