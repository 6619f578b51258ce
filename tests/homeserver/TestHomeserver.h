#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace quelt::tesths {

struct RecordedRequest
{
    QString method;
    QString path;
    QUrlQuery query;
    QByteArray body;
    QByteArray authorization;
};

// A Matrix homeserver on 127.0.0.1 for tests. It keeps its whole state in
// memory and serves requests on its own threads, so a test may block its
// main thread while waiting for an answer.
class TestHomeserver
{
public:
    TestHomeserver();
    ~TestHomeserver();
    TestHomeserver(const TestHomeserver &) = delete;
    TestHomeserver &operator=(const TestHomeserver &) = delete;

    // Binds 127.0.0.1 on `port` (0: any free port) and starts serving.
    bool start(quint16 port = 0);
    void stop();
    QUrl baseUrl() const;
    QString serverName() const;
    // The server name used in user, room and alias ids; set before start().
    void setServerName(const QString &name);

    // Registration stages, one list per flow; default {{"m.login.dummy"}}.
    void setRegistrationFlows(QList<QStringList> flows);
    void setRecaptcha(const QString &publicKey, const QString &acceptedResponse);
    void setTermsPolicies(const QJsonObject &policies);
    // Identity providers listed with m.login.sso; the redirect endpoint signs
    // the browser in as `userId` (created when missing).
    void setSsoProviders(const QList<QPair<QString, QString>> &idAndName, const QString &userId = {});

    // Server generations: with authenticated media (Matrix v1.11, the
    // default) or without it (Matrix up to v1.6, the older media paths only);
    // the first cross-signing key upload free of user-interactive auth (the
    // default) or asking for the password like every later one.
    void setAuthenticatedMedia(bool on);
    void setFirstCrossSigningUploadWithoutAuth(bool on);

    // Rate limits as Synapse's (`perSecond` on average, `burst` at once),
    // answering 429 M_LIMIT_EXCEEDED with retry_after_ms; 0 turns one off
    // (the default). Messages (rc_message) count every event a user makes
    // (sends, state, redactions, membership changes) and each room they
    // create; joins (rc_joins.local) the rooms a user joins; invites
    // (rc_invites.per_user) those a user receives.
    void setMessageRateLimit(double perSecond, int burst);
    // The largest upload taken (Synapse's max_upload_size, 50 MiB unless set),
    // as /media/config tells it; larger ones are refused 413 M_TOO_LARGE.
    void setMaxUploadBytes(qint64 bytes);
    void setJoinRateLimit(double perSecond, int burst);
    void setInviteRateLimit(double perSecond, int burst);

    // A TURN server sharing `sharedSecret` with us, as Synapse's
    // turn_uris / turn_shared_secret: /voip/turnServer hands out credentials
    // of the TURN REST scheme ("<expiry>:<user id>", HMAC-SHA1 of it) valid
    // for `lifetimeSeconds`. Without it the answer is {} (the default).
    void setTurnServer(QStringList uris, QByteArray sharedSecret, int lifetimeSeconds = 86400);

    // Answers the next `times` requests whose method matches (empty: any) and
    // whose path contains a match of `pathRegex` with `status` and `body`.
    void failNext(QString method, QString pathRegex, int status, QJsonObject body, int times = 1);
    // Every later answer to a matching request has each `marker` in its text
    // replaced by `replacement`, bytes as they are: the server's own answer,
    // tokens and all, with one part broken as a faulty or hostile server
    // sends it (a tree too deep to read, text that is not UTF-8). Lasts
    // until clearSpoils(). `forUsersStartingWith`: only the answers to
    // users whose id starts so ("@alice"), others get theirs whole.
    void spoilAnswers(QString method, QString pathRegex, QByteArray marker, QByteArray replacement,
                      QString forUsersStartingWith = {});
    void clearSpoils();
    // Holds the next matching request for `ms` before handling it.
    void delayNext(QString method, QString pathRegex, int ms);

    // The blockchain extension some homeservers carry, played by a test:
    // requests whose path starts with "/_ever/" go to `handler` (on the
    // server's threads) with the caller's user id when the access token is
    // one of this server's, empty otherwise. Without a handler those paths
    // are unknown, as on a homeserver without the extension.
    struct ExtensionRequest
    {
        QString method;
        QString path;
        QUrlQuery query;
        QByteArray body;
        QString userId;
        QByteArray contentType;
    };
    struct ExtensionResponse
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    void setExtension(std::function<ExtensionResponse(const ExtensionRequest &)> handler);
    // The quest API some homeservers carry, played the same way: requests
    // whose path starts with "/_venom/" or "/_social_quests/" (and its
    // operator's "/_quests_admin/", LoopbackQuestExtension). Without a
    // handler those paths are unknown (404 M_UNRECOGNIZED), as on a
    // homeserver without the quests.
    void setQuestExtension(std::function<ExtensionResponse(const ExtensionRequest &)> handler);

    QList<RecordedRequest> requestLog() const;
    // Blocks until a request matching method (empty: any) and `pathRegex`
    // has arrived since the log was last cleared; false after `timeoutMs`.
    bool waitForRequest(const QString &method, const QString &pathRegex, int timeoutMs) const;
    void clearRequestLog();

    // Test hooks that stand in for mail, SSO and admin tools.
    bool validateEmailSession(const QString &sid);
    bool validateEmail(const QString &email);
    QString createLoginToken(const QString &userId);
    bool createUser(const QString &localpart, const QString &password);
    bool addThreepid(const QString &userId, const QString &medium, const QString &address);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quelt::tesths
