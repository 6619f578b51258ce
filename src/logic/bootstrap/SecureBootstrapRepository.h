#pragma once

#include "ISecureBootstrapRepository.h"
#include "SecureBootstrapInvalidStateException.h"

#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
class SecureBootstrap;
} // namespace quelt::matrix

namespace quelt {

class ISecureBootstrapLocalStorage;
class IUrlOpener;
class SecureBootstrapOperation;

class SecureBootstrapRepository final : public ISecureBootstrapRepository {
public:
    // How long one operation may wait for the dialogue.
    static constexpr std::chrono::minutes operationLimit{2};

    // `urlOpener` opens the single-sign-on fallback page; may be null.
    SecureBootstrapRepository(matrix::MatrixClient &client, ISecureBootstrapLocalStorage &localStorage,
                              IUrlOpener *urlOpener = nullptr);
    ~SecureBootstrapRepository() override;

    void createBootstrap() override;
    matrix::BootstrapStep initBootstrapState() const override;
    QCoro::Task<matrix::BootstrapStep> loadBootstrapState() override;
    bool accountHasKeys() const override;
    bool deviceUnlocked() const override;
    SecureBootstrapRestoreStatus restoreStatus() const override;
    void setRestoreListener(std::function<void()> listener) override;
    QCoro::Task<matrix::BootstrapStep> initExists() override;
    QCoro::Task<> unlock(QString recoveryKey) override;
    QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> createRecoveryKey(bool createNewBootstrap) override;
    QCoro::Task<std::optional<QString>> createRecoveryKeyPassword(QString password,
                                                                   QPointer<matrix::UiaRequest> request) override;
    QCoro::Task<std::optional<QString>> createRecoveryKeySso(QPointer<matrix::UiaRequest> request) override;
    QCoro::Task<QPointer<matrix::UiaRequest>> recoverKeys() override;
    QCoro::Task<std::optional<QString>> recoverPassword(QString password,
                                                         QPointer<matrix::UiaRequest> request) override;
    QCoro::Task<std::optional<QString>> recoverSso(QPointer<matrix::UiaRequest> request) override;
    QCoro::Task<> recoverRequestSso(QPointer<matrix::UiaRequest> request) override;
    QCoro::Task<std::optional<QString>> recoveryKey() override;
    QCoro::Task<> storeRecoveryKey(QString key) override;

    // The fallback page of the request's first next stage.
    QUrl ssoFallbackUrl(const matrix::UiaRequest &request) const;
    // Whether the fallback page may be opened on this homeserver: https, or
    // plain http on this machine only.
    static bool isSafeFallbackBase(const QUrl &base);

    // What an operation does at each state of the dialogue.
    enum class Answer { Wait, Fail, Finish, FinishWithKey, Yes, No, Continue, Ignore, Create, SetUp };
    using Column = std::array<Answer, 13>;

private:
    std::shared_ptr<SecureBootstrapOperation> install(const Column &column);
    void answer(SecureBootstrapOperation &op, const Column &column, matrix::BootstrapStep step);
    void watchAuth(const std::shared_ptr<SecureBootstrapOperation> &op, QPointer<matrix::UiaRequest> pending,
                   std::function<void(matrix::UiaRequest *)> onRequest);
    QCoro::Task<> waitFor(std::shared_ptr<SecureBootstrapOperation> op);
    QCoro::Task<std::optional<QString>> submit(const Column &column, QJsonObject auth,
                                               QPointer<matrix::UiaRequest> request, QString reaskedStage);
    matrix::SecureBootstrap &bootstrap() const;

    matrix::MatrixClient &m_client;
    ISecureBootstrapLocalStorage &m_localStorage;
    IUrlOpener *m_urlOpener;
    std::unique_ptr<matrix::SecureBootstrap> m_bootstrap;
    bool m_accountHasKeys = false;
    QMetaObject::Connection m_restoreConnection;
};

} // namespace quelt
