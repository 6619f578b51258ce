#pragma once

#include <WebRtcTypes.h>

#include <optional>

#include "DiContainer.h"
#include "IInitializationRepository.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quelt {

class AuthManager;
class Clock;
class IMediaPicker;
class ISecureStorage;
class Matrix;
class ServiceErrorHandler;
namespace matrix {
class IHttpTransport;
}

// One registration made into the locator, with the name it is logged under.
struct Registration {
    QString name;
    std::function<void(DiContainer &)> apply;
    // Whether the locator already holds this type.
    std::function<bool(const DiContainer &)> taken;

    template <typename T>
    static Registration singleton(const QString &name, std::shared_ptr<T> instance)
    {
        return {name, [instance = std::move(instance)](DiContainer &c) { c.registerSingleton<T>(instance); },
                [](const DiContainer &c) { return c.template isRegistered<T>(); }};
    }
};

// The start-up steps over the process-wide accounts manager and locator.
//
// The wallet layer is started by `web3Start`, which builds every wallet
// service first and hands back the registrations to make; they are made only
// once all of them are ready, so a start that fails part-way leaves nothing
// behind and a later start can succeed. Without a wallet layer in the build
// (`web3Start` empty) the wallet services stay absent.
class InitializationRepository final : public IInitializationRepository {
public:
    using Web3Start = std::function<QCoro::Task<std::vector<Registration>>(DiContainer &)>;

    static constexpr std::chrono::milliseconds web3StartupLimit{15000};

    // "photos" in the application's data folder.
    static QString defaultPhotosDirectory();

    struct Options {
        // The preferences store; the default QSettings when empty.
        std::shared_ptr<QSettings> preferences;
        // The secure credential store; the system keychain when empty.
        std::shared_ptr<ISecureStorage> secureStorage;
        // Used by the blockchain-extension probe; Qt's network stack when empty.
        std::shared_ptr<matrix::IHttpTransport> transport;
        Clock *clock = nullptr;
        QString questServiceHost;
        // Where decrypted attachments are kept; the application's cache
        // folder when empty.
        QString mediaCacheDirectory;
        // Where calls take their media from; the machine's devices unless
        // set (tests use GStreamer's test sources on loopback).
        std::optional<webrtc::MediaSettings> callMedia;
        // The window's file dialogs and camera; one that picks nothing when
        // empty.
        std::shared_ptr<IMediaPicker> mediaPicker;
        // Where camera photos are kept; "photos" in the application's data
        // folder when empty.
        QString photosDirectory;
        Web3Start web3Start;
    };

    InitializationRepository(DiContainer &container, Matrix &matrix, Options options);
    ~InitializationRepository() override;

    QCoro::Task<> initMatrix() override;
    QCoro::Task<> initCoreDi() override;
    QCoro::Task<> initWeb3IfNeeded() override;
    QCoro::Task<> initWeb3Di() override;
    bool isWeb3Initialized() const override { return m_web3Initialized; }
    bool isWeb3Initializing() const { return m_web3Initializing; }

    Matrix &matrix() const { return m_matrix; }
    DiContainer &container() const { return m_container; }
    Clock &clock() const { return m_clock; }
    // The names registered so far, in the order they were registered.
    const QStringList &registrationLog() const { return m_log; }
    const Options &options() const { return m_options; }

private:
    void apply(const Registration &registration);

    // Logs and reports, shows nothing.
    std::unique_ptr<ServiceErrorHandler> m_errorHandler;
    DiContainer &m_container;
    Matrix &m_matrix;
    Options m_options;
    Clock &m_clock;
    bool m_web3Initialized = false;
    bool m_web3Initializing = false;
    QStringList m_log;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
