#pragma once

#include "AuthorizedStatus.h"
#include "DonateIconImageProvider.h"
#include "IConnectivitySource.h"
#include "IHostResolver.h"
#include "IMediaAuthSource.h"
#include "InitializationRepository.h"
#include "SignedInServices.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {

class AppInitializeChecker;
class ConnectivityProvider;
class InitializationBloc;
class QuickMediaPicker;
class WebRTCManager;

// What the initialization screen and the application shell show: the phase
// of start-up, then which scope the authorization status asks for. Owns the
// initialization repository (the wallet start stays reachable through it for
// the rest of the process) and its business-logic component.
class AppStartup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the entry point")
    // "initial", "success" or "error".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // "signedIn", "signedOut" or "reload" once initialization succeeded, else "".
    Q_PROPERTY(QString scope READ scope NOTIFY scopeChanged)
    // Bumped each time a scope is entered, so that a view can build it afresh.
    Q_PROPERTY(int scopeGeneration READ scopeGeneration NOTIFY scopeChanged)
    // The checker in front of the signed-in scope; null in the other scopes.
    Q_PROPERTY(quelt::AppInitializeChecker *checker READ checker NOTIFY scopeChanged)
    // Whether the homeserver can be reached; made once start-up succeeded,
    // then kept for the rest of the process.
    Q_PROPERTY(QObject *connectivity READ connectivityObject NOTIFY phaseChanged)
    // The window's file dialogs and camera answer this picker's requests;
    // null when the options brought a picker of their own.
    Q_PROPERTY(QObject *mediaPicker READ mediaPickerObject CONSTANT)
public:
    AppStartup(DiContainer &container, Matrix &matrix, InitializationRepository::Options options,
               QObject *parent = nullptr);
    ~AppStartup() override;

    // Runs the start-up steps once.
    Q_INVOKABLE void start();
    // The welcome screen's view model, owned by `owner` (the screen), over
    // the registered services; null before initialization succeeded.
    Q_INVOKABLE QObject *makeWelcomeViewModel(QObject *owner);

    QString phase() const { return m_phase; }
    QString scope() const { return m_scope; }
    int scopeGeneration() const { return m_generation; }
    AppInitializeChecker *checker() const { return m_checker; }

    // The system's connectivity reports and host look-up the connectivity
    // check uses; the operating system's own unless set before start-up ends.
    void setConnectivityDevices(std::shared_ptr<IConnectivitySource> source, std::shared_ptr<IHostResolver> resolver);
    ConnectivityProvider *connectivity() const { return m_connectivity; }
    QObject *connectivityObject() const;

    // The engine whose views get the locator once initialization succeeded.
    // Its web pictures load through the authenticated image provider, which
    // sends the current account's token to that account's homeserver only;
    // cached attachment files through MediaImageProvider, under an id of
    // its own.
    void setEngine(QQmlEngine *engine);

    // The credentials the engine's image provider uses: the current
    // client's homeserver and token, none while it is signed out.
    const IMediaAuthSource &mediaAuth() const { return *m_mediaAuth; }

    QObject *mediaPickerObject() const;

    // The per-account services of the signed-in scope entered last; null
    // outside that scope.
    std::shared_ptr<SignedInServices> signedInServices() const { return m_resolver.scope(); }
    // What views reach once initialization succeeded: the signed-in scope's
    // services, then the process-wide locator.
    Resolver &resolver() { return m_resolver; }

    InitializationRepository &repository() { return m_repository; }
    DiContainer &container() { return m_repository.container(); }
    InitializationBloc *bloc() const { return m_bloc; }

    // The scope for an authorization status; signed out before the first one.
    static QString scopeFor(std::optional<AuthorizedStatus> status);
    // On entry into the reload scope: the current wallet account's site
    // grants lose their account part.
    static void dropCurrentAccountSiteGrants(DiContainer &container);

signals:
    void phaseChanged();
    void scopeChanged();

private:
    void onState();
    void setScope(const QString &scope);
    // Follows the current client for the image provider's credentials.
    void refreshMediaAuth();
    void makeConnectivity();
    void followClientReachability();

    QString m_connectivityHost;
    std::shared_ptr<QuickMediaPicker> m_mediaPicker;
    InitializationRepository m_repository;
    ScopedResolver m_resolver;
    Matrix &m_matrix;
    std::shared_ptr<WebRTCManager> m_webRtc;
    std::shared_ptr<IConnectivitySource> m_connectivitySource;
    std::shared_ptr<IHostResolver> m_hostResolver;
    ConnectivityProvider *m_connectivity = nullptr;
    QMetaObject::Connection m_reachability;
    std::shared_ptr<MediaAuthSource> m_mediaAuth = std::make_shared<MediaAuthSource>();
    // The donation coin pictures read homeserver media with these.
    std::shared_ptr<DonateMediaSource> m_donateMedia = std::make_shared<DonateMediaSource>();
    QMetaObject::Connection m_clientLoginConnection;
    QMetaObject::Connection m_clientMediaConnection;
    QPointer<QQmlEngine> m_engine;
    InitializationBloc *m_bloc = nullptr;
    QString m_phase = QStringLiteral("initial");
    QString m_scope;
    int m_generation = 0;
    AppInitializeChecker *m_checker = nullptr;
};

} // namespace quelt
