/*
 * Decides between biometric and typed entry of the wallet password and runs the biometric check.
 * start reads the account key and the state of the service once; requestBiometry then asks for the
 * password, and onPassword either emits it or falls back to typing. The two coroutines can outlive
 * the model, so they hold the service themselves and share the m_alive flag, which the destructor
 * sets to false. Their callbacks capture this and may run only after that flag has been checked.
 */
#include "WalletAuthRequestModel.h"

#include <AccountProvider.h>
#include <Resolver.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>
#include <S.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWalletAuth, "quelt.wallet.auth")

namespace quelt::wallet {

using kestrom::BiometricKind;
using kestrom::IBiometryService;

namespace {

QCoro::Task<> learnKinds(std::shared_ptr<IBiometryService> biometry, std::shared_ptr<bool> alive,
                         std::function<void(bool)> done)
{
    bool face = false;
    try {
        const QList<BiometricKind> kinds = co_await biometry->getAvailableBiometry();
        face = kinds.contains(BiometricKind::face);
    } catch (const std::exception &error) {
        // A failure here only leaves face as false; the biometric view stays usable.
        qCWarning(lcWalletAuth) << "Biometry kinds unknown:" << error.what();
    }
    if (*alive)
        done(face);
}

QCoro::Task<> askPassword(std::shared_ptr<IBiometryService> biometry, QString reason, QString publicKey,
                          std::shared_ptr<bool> alive, std::function<void(std::optional<QString>, bool)> done)
{
    std::optional<QString> password;
    bool platformFailure = false;
    try {
        // The outcome is folded into two values: a password, or none plus a flag saying whether
        // biometry itself is unusable. Only BiometryPlatformException sets the flag, so a password
        // that is not stored leaves the biometric view in place.
        password = co_await biometry->getKeyPassword(reason, publicKey);
    } catch (const kestrom::BiometryPasswordNotStoredException &error) {
        qCInfo(lcWalletAuth) << "Biometry password not stored:" << error.what();
    } catch (const kestrom::BiometryPlatformException &error) {
        qCInfo(lcWalletAuth) << "Biometry unusable:" << error.what();
        platformFailure = true;
    } catch (const std::exception &error) {
        qCInfo(lcWalletAuth) << "Biometry password object error:" << error.what();
    }
    if (*alive)
        done(std::move(password), platformFailure);
}

} // namespace

void WalletAuthRequestModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        // The weak pointer keeps the model from extending the provider's life. Once the provider
        // is gone, or has no current account, there is no key and start leaves the request on
        // typing.
        std::weak_ptr<kestrom::AccountProvider> accounts = resolver.resolveOrNull<kestrom::AccountProvider>();
        CurrentKey currentKey = [accounts]() -> std::optional<QString> {
            const auto provider = accounts.lock();
            if (!provider || !provider->currentAccount())
                return std::nullopt;
            return provider->currentAccount()->publicKey.publicKey();
        };
        return std::make_unique<WalletAuthRequestModel>(std::move(currentKey),
                                                        resolver.resolveOrNull<IBiometryService>());
    });
}

WalletAuthRequestModel::WalletAuthRequestModel(CurrentKey currentKey, std::shared_ptr<IBiometryService> biometry,
                                               QObject *parent)
    : QObject(parent), m_currentKey(std::move(currentKey)), m_biometry(std::move(biometry))
{
}

WalletAuthRequestModel::~WalletAuthRequestModel()
{
    *m_alive = false;
}

void WalletAuthRequestModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // The key is kept for the whole request, so a later change of account does not alter which
    // password is asked for.
    m_publicKey = m_currentKey ? m_currentKey() : std::nullopt;
    const bool use = m_publicKey && m_biometry && m_biometry->isEnabled() && m_biometry->isAvailable();
    if (!use)
        return;
    m_useBiometry = true;
    emit useBiometryChanged();
    learnKinds(m_biometry, m_alive, [this](bool face) { onKinds(face); });
}

void WalletAuthRequestModel::onKinds(bool face)
{
    if (face == m_faceAvailable)
        return;
    m_faceAvailable = face;
    emit faceAvailableChanged();
}

void WalletAuthRequestModel::requestBiometry()
{
    // m_asking stops a second tap from opening another check while one is running; onPassword
    // clears it on success and on failure alike.
    if (!m_useBiometry || m_asking || !m_publicKey)
        return;
    m_asking = true;
    const S texts;
    // Until the kinds have arrived m_faceAvailable is false, so an early request shows the touch
    // text.
    const QString reason = m_faceAvailable ? texts.wallet_add_biometry_enable_face_description()
                                           : texts.wallet_add_biometry_enable_touch_description();
    askPassword(m_biometry, reason, *m_publicKey, m_alive,
                [this](std::optional<QString> password, bool platformFailure) {
                    onPassword(std::move(password), platformFailure);
                });
}

void WalletAuthRequestModel::onPassword(std::optional<QString> password, bool platformFailure)
{
    m_asking = false;
    if (password) {
        // Nothing touches the model after this signal, whose receivers may close the view.
        emit unlocked(*password);
        return;
    }
    if (platformFailure && m_useBiometry) {
        m_useBiometry = false;
        emit useBiometryChanged();
    }
}

} // namespace quelt::wallet
