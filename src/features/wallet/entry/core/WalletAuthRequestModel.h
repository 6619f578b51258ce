#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class ViewModelFactories;
}
namespace quelt::kestrom {
class IBiometryService;
}

namespace quelt::wallet {

// The wallet-password request: decides once, when it is shown, whether the
// password comes from biometric unlock (switched on, available now, and a
// current account whose key it unlocks) or is typed; asks the biometry
// service and reports the password. A platform failure of the biometric
// check switches to typing for the rest of the request; other failures
// leave the biometric view for the user to try again or close.
class WalletAuthRequestModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its factory")
    Q_PROPERTY(bool useBiometry READ useBiometry NOTIFY useBiometryChanged)
    Q_PROPERTY(bool faceAvailable READ faceAvailable NOTIFY faceAvailableChanged)
public:
    static inline const QString factoryName = QStringLiteral("wallet_auth_request");
    static void registerFactory(ViewModelFactories &factories);

    // The public key (hex) of the current account's key, none without one.
    using CurrentKey = std::function<std::optional<QString>()>;

    WalletAuthRequestModel(CurrentKey currentKey, std::shared_ptr<kestrom::IBiometryService> biometry,
                           QObject *parent = nullptr);
    ~WalletAuthRequestModel() override;

    bool useBiometry() const { return m_useBiometry; }
    bool faceAvailable() const { return m_faceAvailable; }

    // Shown: chooses the view (once) and, for biometrics, learns the kinds.
    Q_INVOKABLE void start();
    // Runs the biometric check (after the first frame and on each tap).
    Q_INVOKABLE void requestBiometry();

signals:
    void useBiometryChanged();
    void faceAvailableChanged();
    // The password unlocked by biometrics; the view closes with it.
    void unlocked(const QString &password);

private:
    void onKinds(bool face);
    void onPassword(std::optional<QString> password, bool platformFailure);

    CurrentKey m_currentKey;
    std::shared_ptr<kestrom::IBiometryService> m_biometry;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<QString> m_publicKey;
    bool m_started = false;
    bool m_useBiometry = false;
    bool m_faceAvailable = false;
    bool m_asking = false;
};

} // namespace quelt::wallet
