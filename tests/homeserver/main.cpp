// Runs the test homeserver on its own, for peers written in other languages
// and for trying a client by hand.
#include "LoopbackQuestExtension.h"
#include "TestHomeserver.h"

#ifdef QUELT_TEST_HOMESERVER_EVER
#include "LoopbackEverExtension.h"
#endif

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Matrix homeserver on 127.0.0.1 for tests"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption nameOption(QStringLiteral("server-name"), QStringLiteral("Server name used in ids."),
                                        QStringLiteral("name"), QStringLiteral("localhost"));
    const QCommandLineOption legacyMediaOption(
        QStringLiteral("legacy-media"), QStringLiteral("Matrix versions up to v1.6: no authenticated media paths."));
    const QCommandLineOption crossSigningAuthOption(
        QStringLiteral("cross-signing-needs-password"),
        QStringLiteral("The first cross-signing key upload asks for the password too."));
    // As a public server's limits: messages beyond the burst are refused
    // with 429 M_LIMIT_EXCEEDED and the wait until the next one is taken.
    const QCommandLineOption messageRateOption(
        QStringLiteral("message-rate-limit"),
        QStringLiteral("Messages each user may send per second once the burst is used (0: no limit)."),
        QStringLiteral("per-second"), QStringLiteral("0"));
    const QCommandLineOption messageBurstOption(QStringLiteral("message-burst"),
                                                QStringLiteral("Messages a user may send at once."),
                                                QStringLiteral("count"), QStringLiteral("10"));
    const QCommandLineOption maxUploadOption(QStringLiteral("max-upload-size"),
                                             QStringLiteral("The largest upload taken, in bytes (Synapse's max_upload_size)."),
                                             QStringLiteral("bytes"), QStringLiteral("52428800"));
    const QCommandLineOption joinRateOption(
        QStringLiteral("join-rate-limit"),
        QStringLiteral("Rooms each user may join per second once the burst is used (0: no limit)."),
        QStringLiteral("per-second"), QStringLiteral("0"));
    const QCommandLineOption joinBurstOption(QStringLiteral("join-burst"),
                                             QStringLiteral("Rooms a user may join at once."),
                                             QStringLiteral("count"), QStringLiteral("10"));
    const QCommandLineOption inviteRateOption(
        QStringLiteral("invite-rate-limit"),
        QStringLiteral("Invites each user may receive per second once the burst is used (0: no limit)."),
        QStringLiteral("per-second"), QStringLiteral("0"));
    const QCommandLineOption inviteBurstOption(QStringLiteral("invite-burst"),
                                               QStringLiteral("Invites a user may receive at once."),
                                               QStringLiteral("count"), QStringLiteral("5"));
    const QCommandLineOption questOption(
        QStringLiteral("quest-extension"),
        QStringLiteral("Also serve the quest API (/_venom/, /_social_quests/) and its operator API (/_quests_admin/)."));
    parser.addOption(questOption);
#ifdef QUELT_TEST_HOMESERVER_EVER
    const QCommandLineOption everOption(
        QStringLiteral("ever-extension"),
        QStringLiteral("Also serve the blockchain extension under /_ever/ (wallet bindings, secrets, settings)."));
    parser.addOption(everOption);
#endif
    parser.addOption(portOption);
    parser.addOption(nameOption);
    parser.addOption(legacyMediaOption);
    parser.addOption(crossSigningAuthOption);
    parser.addOption(messageRateOption);
    parser.addOption(messageBurstOption);
    parser.addOption(maxUploadOption);
    // As a broken or hostile server: its own sync answers with one text of
    // an event spoiled (the string TEXT becomes one that is not UTF-8).
    const QCommandLineOption spoilOption(QStringLiteral("spoil-sync-text"),
                                         QStringLiteral("Sends the string TEXT in sync answers as bytes that are not UTF-8."),
                                         QStringLiteral("text"));
    const QCommandLineOption spoilForOption(QStringLiteral("spoil-sync-for"),
                                            QStringLiteral("Spoils only the answers to users whose id starts so."),
                                            QStringLiteral("prefix"));
    parser.addOption(spoilOption);
    parser.addOption(spoilForOption);
    for (const QCommandLineOption *option : {&joinRateOption, &joinBurstOption, &inviteRateOption, &inviteBurstOption})
        parser.addOption(*option);
    parser.process(app);

    quelt::tesths::TestHomeserver server;
    server.setServerName(parser.value(nameOption));
    server.setAuthenticatedMedia(!parser.isSet(legacyMediaOption));
    server.setFirstCrossSigningUploadWithoutAuth(!parser.isSet(crossSigningAuthOption));
    server.setMessageRateLimit(parser.value(messageRateOption).toDouble(), parser.value(messageBurstOption).toInt());
    server.setMaxUploadBytes(parser.value(maxUploadOption).toLongLong());
    server.setJoinRateLimit(parser.value(joinRateOption).toDouble(), parser.value(joinBurstOption).toInt());
    server.setInviteRateLimit(parser.value(inviteRateOption).toDouble(), parser.value(inviteBurstOption).toInt());
    if (parser.isSet(spoilOption))
        server.spoilAnswers(QStringLiteral("GET"), QStringLiteral("/sync$"),
                            '"' + parser.value(spoilOption).toUtf8() + '"', QByteArray("\"\xff\xfe\""),
                            parser.value(spoilForOption));
#ifdef QUELT_TEST_HOMESERVER_EVER
    quelt::test::LoopbackEverExtension extension;
    if (parser.isSet(everOption)) {
        // The chains a wallet scenario links: the wallet's own and the two
        // derived from its phrase.
        extension.setBlockchains({QStringLiteral("everscale"), QStringLiteral("ethereum"), QStringLiteral("tron")});
        extension.mountOn(server);
    }
#endif
    quelt::tesths::LoopbackQuestExtension quests;
    if (parser.isSet(questOption))
        quests.mountOn(server);
    if (!server.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "could not listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    // Peers read this line to learn the chosen port.
    std::printf("listening %s\n", server.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);

    if (::pipe(g_signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    server.stop();
    return rc;
}
