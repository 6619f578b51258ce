#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class IMediaManager;
class ISignupPasswordRepository;
class IUrlOpener;
class SignupPasswordBLoC;

// The registration page host: one registration from the password page to
// the account details, each page built from the state machine's state.
// Passwords stay in the state machine and the fields; both are wiped when
// the host goes away.
class SignupPasswordViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // The member name of the state ("init", "password", "confirmEmailError", …).
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // "init", "initError", "password", "confirmEmail", "recaptcha" or "accountDetails".
    Q_PROPERTY(QString page READ page NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    Q_PROPERTY(QString serverTitle READ serverTitle NOTIFY changed)
    // The server signed up on, as the form names it (its host).
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    // Values the pages show again.
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString password READ password NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // true, false, or undefined when never chosen.
    Q_PROPERTY(QVariant termsChecked READ termsChecked NOTIFY changed)
    // Password page: which fields the stages ask for, and the terms link.
    Q_PROPERTY(bool hasEmailField READ hasEmailField NOTIFY changed)
    Q_PROPERTY(bool hasTermsField READ hasTermsField NOTIFY changed)
    Q_PROPERTY(QString termsName READ termsName NOTIFY changed)
    Q_PROPERTY(bool hasTermsLink READ hasTermsLink NOTIFY changed)
    Q_PROPERTY(int usernameMaxLength READ usernameMaxLength NOTIFY changed)
    // Server errors meant for a field. Kinds: "" (none), "invalid",
    // "taken" or "text" (usernameErrorText holds it).
    Q_PROPERTY(QString usernameErrorKind READ usernameErrorKind NOTIFY changed)
    Q_PROPERTY(QString usernameErrorText READ usernameErrorText NOTIFY changed)
    Q_PROPERTY(QString emailErrorText READ emailErrorText NOTIFY changed)
    Q_PROPERTY(bool termsError READ termsError NOTIFY changed)
    // Moves with every state that carries an error, so fields take a new
    // server error even when its text equals the previous one.
    Q_PROPERTY(int errorSerial READ errorSerial NOTIFY changed)
    // E-mail confirmation page.
    Q_PROPERTY(QString confirmEmailAddress READ confirmEmailAddress NOTIFY changed)
    Q_PROPERTY(bool emailNotConfirmed READ emailNotConfirmed NOTIFY changed)
    // Captcha page.
    Q_PROPERTY(QString recaptchaHtml READ recaptchaHtml NOTIFY changed)
    Q_PROPERTY(QUrl recaptchaBaseUrl READ recaptchaBaseUrl NOTIFY changed)
    Q_PROPERTY(bool recaptchaFailed READ recaptchaFailed NOTIFY changed)
    // Account-details page.
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(QString initialDisplayName READ initialDisplayName NOTIFY changed)
    Q_PROPERTY(QVariant initialAvatar READ initialAvatar NOTIFY changed)
    Q_PROPERTY(QString accountDetailsErrorText READ accountDetailsErrorText NOTIFY changed)
    Q_PROPERTY(QString displayNameErrorText READ displayNameErrorText NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("signup_password");

    struct Services {
        std::function<std::shared_ptr<ISignupPasswordRepository>()> makeRepository;
        // Picks the avatar; may be null (no picking).
        std::shared_ptr<IMediaManager> media;
        // Opens the terms; may be null.
        std::shared_ptr<IUrlOpener> urlOpener;
        QUrl recaptchaScriptUrl;
    };

    explicit SignupPasswordViewModel(Services services, QObject *parent = nullptr);
    ~SignupPasswordViewModel() override;

    // Starts registration on the server (its record) with the discovery
    // information the probe found ({homeserver, identityServer} or empty).
    Q_INVOKABLE void open(const QVariantMap &serverRecord, const QVariantMap &discovery);

    // Page actions. An absent e-mail or terms choice is undefined.
    Q_INVOKABLE void submitPassword(const QString &username, const QString &password, const QVariant &email,
                                    const QVariant &termsChecked);
    Q_INVOKABLE void submitConfirmEmail();
    Q_INVOKABLE void backToPassword();
    Q_INVOKABLE void submitRecaptcha(const QString &response);
    Q_INVOKABLE void reloadRecaptcha();
    Q_INVOKABLE void submitAccountDetails(const QString &displayName, const QVariant &photo);
    Q_INVOKABLE void skipAccountDetails();
    // Picks an image from the gallery; photoPicked follows when one was
    // chosen, described but not read (the crop editor decodes it within its
    // bounds).
    Q_INVOKABLE void pickPhoto();
    // Opens the terms' address when it is an http(s) one.
    Q_INVOKABLE bool openTerms();

    // Field checks: {empty, tooLong, invalid} and {empty, invalidFormat}.
    Q_INVOKABLE QVariantMap checkUsername(const QString &text) const;
    Q_INVOKABLE QVariantMap checkEmail(const QString &text) const;

    QString state() const;
    QString page() const;
    bool processing() const;
    QString serverTitle() const { return m_serverTitle; }
    QString serverName() const { return m_serverName; }
    QString username() const;
    QString password() const;
    QString email() const;
    QVariant termsChecked() const;
    bool hasEmailField() const;
    bool hasTermsField() const;
    QString termsName() const;
    bool hasTermsLink() const { return termsUrl().isValid(); }
    int usernameMaxLength() const;
    QString usernameErrorKind() const;
    QString usernameErrorText() const;
    QString emailErrorText() const;
    bool termsError() const;
    int errorSerial() const { return m_errorSerial; }
    QString confirmEmailAddress() const;
    bool emailNotConfirmed() const;
    QString recaptchaHtml() const;
    QUrl recaptchaBaseUrl() const;
    bool recaptchaFailed() const;
    QString userId() const;
    QString initialDisplayName() const;
    QVariant initialAvatar() const;
    QString accountDetailsErrorText() const;
    QString displayNameErrorText() const;

    // The http(s) address of the terms, else an invalid URL.
    QUrl termsUrl() const;

    SignupPasswordBLoC *bloc() const { return m_bloc.get(); }

signals:
    void changed();
    // An error no page shows itself: "common" (the general description) or
    // "text" (shown as `text`).
    void alert(const QString &kind, const QString &text);
    void photoPicked(const QVariant &photo);

private:
    void onState();
    std::exception_ptr currentError() const;

    Services m_services;
    std::unique_ptr<SignupPasswordBLoC> m_bloc;
    QString m_serverTitle;
    QString m_serverName;
    QVariantMap m_discovery;
    int m_errorSerial = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
