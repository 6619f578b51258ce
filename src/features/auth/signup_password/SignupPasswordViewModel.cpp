/*
 * Presents the registration state machine to the page views. open() creates the machine once, page
 * actions turn form values into events for it, and state changes come back through onState, which
 * emits changed() so that the views read the properties again. Getters that show registration data
 * look it up in whichever state is current instead of keeping a copy, and the lookup yields
 * nothing when that state has no such field. Errors travel inside the states as exception pointers
 * and are sorted by type into field errors or an alert.
 */
#include "SignupPasswordViewModel.h"

#include "IMediaManager.h"
#include "IUrlOpener.h"
#include "PhotoValue.h"
#include "ServerChoice.h"
#include "ServerModel.h"
#include "SignupFormRules.h"
#include "SignupPasswordBLoC.h"
#include "SignupRecaptchaPage.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcSignupPage, "quelt.auth.signup_page")

namespace {

// Reads one field from whichever state is current, or gives nullopt when that state has no such
// field. The getters passed in must spell their return type as decltype(s.field): that lets the
// requires test reject a state without the field, where a deduced return type would fail to
// compile. When Field is itself an optional the result is nested, the outer level meaning no such
// field and the inner one no value.
template <typename Field, typename Get>
auto stateField(const SignupPasswordState &state, Get get) -> std::optional<Field>
{
    return std::visit(
        [&get](const auto &s) -> std::optional<Field> {
            if constexpr (requires { get(s); })
                return Field(get(s));
            else
                return std::nullopt;
        },
        state);
}

// The entries the state holds when it is one of the page's states.
template <typename Entries, typename... PageStates>
const Entries *pageEntries(const SignupPasswordState &state)
{
    // Takes the first alternative that matches; the others give null. Each page state must derive
    // from Entries for the pointer to convert. The result points into the state, so it must not be
    // used once the state has been replaced.
    const Entries *entries = nullptr;
    ((entries = entries ? entries : std::get_if<PageStates>(&state)), ...);
    return entries;
}

const SignupConfirmEmailEntries *confirmEmailPage(const SignupPasswordState &state)
{
    return pageEntries<SignupConfirmEmailEntries, SignupPasswordConfirmEmail, SignupPasswordConfirmEmailError>(state);
}

const SignupPasswordEntries *recaptchaPage(const SignupPasswordState &state)
{
    return pageEntries<SignupPasswordEntries, SignupPasswordRecaptcha, SignupPasswordRecaptchaError>(state);
}

// Rebuilds the typed record from the map handed over by the sign-up screen. Without a usable
// homeserver there is no record at all, even if an identity server is given; a missing or empty
// identity server is just left unset.
std::optional<matrix::DiscoveryInformation> discoveryFrom(const QVariantMap &map)
{
    const QUrl homeserver(map.value(QStringLiteral("homeserver")).toString());
    if (!homeserver.isValid() || homeserver.isEmpty())
        return std::nullopt;
    matrix::DiscoveryInformation info;
    info.homeserver = homeserver;
    const QUrl identity(map.value(QStringLiteral("identityServer")).toString());
    if (identity.isValid() && !identity.isEmpty())
        info.identityServer = identity;
    return info;
}

// Rethrowing is the way to learn the type behind an exception pointer. Handlers match derived
// classes too, so E may be a common base. The match is copied into the caller's `kept`, since the
// caught object need not outlive the handler; the returned pointer is valid only as long as `kept`
// is, and holds just the E part of a derived exception.
template <typename E>
const E *errorAs(const std::exception_ptr &error, std::optional<E> &kept)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        kept.emplace(e);
        return &*kept;
    } catch (...) {
        return nullptr;
    }
}

template <typename E>
bool errorIs(const std::exception_ptr &error)
{
    std::optional<E> kept;
    return errorAs<E>(error, kept) != nullptr;
}

// A missing or mistyped step gives an empty object and not a failure, so callers see an empty name
// or address when the server sends no English privacy policy.
QJsonObject termsEnglish(const SignupAuthData &authData)
{
    return authData.params()
        .value(QLatin1String("m.login.terms"))
        .toObject()
        .value(QLatin1String("policies"))
        .toObject()
        .value(QLatin1String("privacy_policy"))
        .toObject()
        .value(QLatin1String("en"))
        .toObject();
}

const QString emailStage = QStringLiteral("m.login.email.identity");
const QString termsStage = QStringLiteral("m.login.terms");

} // namespace

SignupPasswordViewModel::SignupPasswordViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

// The flag is cleared before anything else, because an image pick that is still waiting shares it
// and must not touch a host being torn down.
SignupPasswordViewModel::~SignupPasswordViewModel()
{
    *m_alive = false;
    if (m_bloc)
        m_bloc->wipe();
}

void SignupPasswordViewModel::open(const QVariantMap &serverRecord, const QVariantMap &discovery)
{
    // One host serves one registration: a second call is ignored, even with another server.
    if (m_bloc)
        return;
    const std::optional<ServerModel> server = ServerModel::fromJson(QJsonObject::fromVariantMap(serverRecord));
    m_serverTitle = server ? server->title : QString();
    m_serverName = server ? serverNameOf(server->url) : QString();
    m_discovery = discovery;
    // Without a discovered homeserver the server's own address is kept under a separate key.
    // discoveryFrom still reports nothing for such a map, while recaptchaBaseUrl has an address to
    // fall back on.
    if (server && !discoveryFrom(m_discovery))
        m_discovery.insert(QStringLiteral("serverUrl"), server->url);
    m_bloc = std::make_unique<SignupPasswordBLoC>(m_services.makeRepository());
    // Connected before the first event is added, so that no state change it causes is missed.
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &SignupPasswordViewModel::onState);
    m_bloc->add(SignupPasswordInitializeEvent{});
    emit changed();
}

void SignupPasswordViewModel::onState()
{
    const SignupPasswordState &state = m_bloc->state();
    const std::exception_ptr error = currentError();
    // Counted before changed() goes out, so that a view reading its properties on that signal
    // already sees the new number. Two failures in a row take it from 0 to 1 and then to 2.
    if (error)
        ++m_errorSerial;
    emit changed();
    if (!error)
        return;
    // This page works the other way round from those below: here the named type raises the alert,
    // while below the named types are the ones that stay silent.
    if (std::holds_alternative<SignupPasswordPasswordError>(state)) {
        if (errorIs<SignupPasswordException>(error))
            emit alert(QStringLiteral("common"), QString());
    } else if (std::holds_alternative<SignupPasswordConfirmEmailError>(state)) {
        if (!errorIs<SignupPasswordWaitingEmailConfirmException>(error))
            emit alert(QStringLiteral("common"), QString());
    } else if (std::holds_alternative<SignupPasswordRecaptchaError>(state)) {
        if (!errorIs<SignupPasswordRecaptchaException>(error))
            emit alert(QStringLiteral("common"), QString());
    } else if (std::holds_alternative<SignupPasswordAccountDetailsError>(state)) {
        if (!errorIs<SignupPasswordAccountDetailsDisplayNameException>(error)
            && !errorIs<SignupPasswordAccountDetailsAvatarException>(error))
            emit alert(QStringLiteral("text"), describeFailure(error));
    }
}

// Null when registration has not been opened or the current state carries no error; errorAs and
// errorIs accept null and report no match.
std::exception_ptr SignupPasswordViewModel::currentError() const
{
    if (!m_bloc)
        return nullptr;
    return stateField<std::exception_ptr>(m_bloc->state(), [](const auto &s) -> decltype(s.error) { return s.error; })
        .value_or(nullptr);
}

QString SignupPasswordViewModel::state() const
{
    if (!m_bloc)
        return QStringLiteral("init");
    // Every state type has to provide a static memberName. page() matches on how these names
    // begin, so renaming one can move its state to another page.
    return std::visit([](const auto &s) { return QString::fromLatin1(std::decay_t<decltype(s)>::memberName); },
                      m_bloc->state());
}

// Maps a state to its page by the start of its name, so the variants of a page share one view:
// "confirmEmailError" gives "confirmEmail". "initError" is tested apart because a name that
// matches nothing ends up as "init".
QString SignupPasswordViewModel::page() const
{
    const QString name = state();
    if (name.startsWith(QLatin1String("initError")))
        return QStringLiteral("initError");
    for (const char *page : {"password", "confirmEmail", "recaptcha", "accountDetails"})
        if (name.startsWith(QLatin1String(page)))
            return QString::fromLatin1(page);
    return QStringLiteral("init");
}

// The submit, back, reload and skip actions do nothing while this is true, which keeps a second
// tap from adding another event.
bool SignupPasswordViewModel::processing() const
{
    if (!m_bloc)
        return false;
    const SignupPasswordState &s = m_bloc->state();
    // The captcha state counts as busy once it carries a token; until then the user is still
    // solving the captcha.
    if (const auto *captcha = std::get_if<SignupPasswordRecaptcha>(&s))
        return captcha->recaptchaToken.has_value();
    return std::holds_alternative<SignupPasswordPasswordProcess>(s)
        || std::holds_alternative<SignupPasswordConfirmEmailProcess>(s)
        || std::holds_alternative<SignupPasswordAccountDetailsProcess>(s);
}

QString SignupPasswordViewModel::username() const
{
    if (!m_bloc)
        return {};
    return stateField<QString>(m_bloc->state(), [](const auto &s) -> decltype(s.username) { return s.username; })
        .value_or(QString());
}

QString SignupPasswordViewModel::password() const
{
    if (!m_bloc)
        return {};
    return stateField<QString>(m_bloc->state(), [](const auto &s) -> decltype(s.password) { return s.password; })
        .value_or(QString());
}

QString SignupPasswordViewModel::email() const
{
    if (!m_bloc)
        return {};
    // This state is read through its credentials, where the address is not optional.
    if (const auto *c = std::get_if<SignupPasswordConfirmEmail>(&m_bloc->state()))
        return c->emailCredentials.email;
    // The first value_or covers a state without the field, the second a field that was left unset.
    return stateField<std::optional<QString>>(m_bloc->state(),
                                              [](const auto &s) -> decltype(s.email) { return s.email; })
        .value_or(std::nullopt)
        .value_or(QString());
}

QVariant SignupPasswordViewModel::termsChecked() const
{
    if (!m_bloc)
        return {};
    const auto terms = stateField<std::optional<bool>>(
                           m_bloc->state(), [](const auto &s) -> decltype(s.termsChecked) { return s.termsChecked; })
                           .value_or(std::nullopt);
    // An invalid QVariant reaches QML as undefined, which keeps "never chosen" apart from false.
    return terms ? QVariant(*terms) : QVariant();
}

namespace {

// Hands back a copy, so callers can go on using it after the state changes. Nullopt means no
// registration, or a state that carries no authentication data.
std::optional<SignupAuthData> authDataOf(const SignupPasswordBLoC *bloc)
{
    if (!bloc)
        return std::nullopt;
    return stateField<SignupAuthData>(bloc->state(), [](const auto &s) -> decltype(s.authData) { return s.authData; });
}

} // namespace

bool SignupPasswordViewModel::hasEmailField() const
{
    const auto auth = authDataOf(m_bloc.get());
    return auth && auth->stages().contains(emailStage);
}

bool SignupPasswordViewModel::hasTermsField() const
{
    // Shown whenever the stage is listed, with or without its parameters:
    // without the row the terms could never be accepted.
    const auto auth = authDataOf(m_bloc.get());
    return auth && auth->stages().contains(termsStage);
}

// Falls back to a fixed title, so the terms row has a label even when the server names no policy.
QString SignupPasswordViewModel::termsName() const
{
    const auto auth = authDataOf(m_bloc.get());
    const QString name = auth ? termsEnglish(*auth).value(QLatin1String("name")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("Terms and Conditions") : name;
}

QUrl SignupPasswordViewModel::termsUrl() const
{
    const auto auth = authDataOf(m_bloc.get());
    if (!auth)
        return {};
    const QUrl url(termsEnglish(*auth).value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    return url;
}

bool SignupPasswordViewModel::openTerms()
{
    const QUrl url = termsUrl();
    if (!url.isValid() || !m_services.urlOpener)
        return false;
    return m_services.urlOpener->openUrl(url);
}

int SignupPasswordViewModel::usernameMaxLength() const { return SignupFormRules::usernameMaxLength(m_serverTitle); }

// Answers only for the password page's error state, so an error from a later page never marks the
// username field. The first matching type wins.
QString SignupPasswordViewModel::usernameErrorKind() const
{
    if (!m_bloc || !std::holds_alternative<SignupPasswordPasswordError>(m_bloc->state()))
        return {};
    const std::exception_ptr error = currentError();
    if (errorIs<SignupPasswordUsernameInvalid>(error))
        return QStringLiteral("invalid");
    if (errorIs<SignupPasswordUsernameTakenException>(error))
        return QStringLiteral("taken");
    if (errorIs<SignupPasswordUsernameError>(error))
        return QStringLiteral("text");
    return {};
}

QString SignupPasswordViewModel::usernameErrorText() const
{
    std::optional<SignupPasswordUsernameError> kept;
    if (const auto *e = errorAs<SignupPasswordUsernameError>(currentError(), kept))
        return e->message();
    return {};
}

QString SignupPasswordViewModel::emailErrorText() const
{
    if (!m_bloc || !std::holds_alternative<SignupPasswordPasswordError>(m_bloc->state()))
        return {};
    std::optional<SignupPasswordServerMessage> kept;
    const std::exception_ptr error = currentError();
    // The first two types decide whether the error belongs to the e-mail field; the text is then
    // read through SignupPasswordServerMessage. An error that cannot be caught as that type leaves
    // the text empty.
    if (errorIs<SignupPasswordEmailAlreadyIsUsed>(error) || errorIs<SignupPasswordEmailError>(error)) {
        if (const auto *e = errorAs<SignupPasswordServerMessage>(error, kept))
            return e->message();
    }
    return {};
}

bool SignupPasswordViewModel::termsError() const
{
    return m_bloc && std::holds_alternative<SignupPasswordPasswordError>(m_bloc->state())
        && errorIs<SignupPasswordTermsException>(currentError());
}

QString SignupPasswordViewModel::confirmEmailAddress() const
{
    if (!m_bloc)
        return {};
    const auto creds = stateField<SignupPasswordEmailCredentials>(
        m_bloc->state(), [](const auto &s) -> decltype(s.emailCredentials) { return s.emailCredentials; });
    return creds ? creds->email : QString();
}

// onState raises no alert for a confirmation still awaited; the page learns of it from this flag.
bool SignupPasswordViewModel::emailNotConfirmed() const
{
    return m_bloc && std::holds_alternative<SignupPasswordConfirmEmailError>(m_bloc->state())
        && errorIs<SignupPasswordWaitingEmailConfirmException>(currentError());
}

QString SignupPasswordViewModel::recaptchaHtml() const
{
    // Any other page gets an empty string. Past this check the state machine exists, since page()
    // is "init" without it.
    if (page() != QLatin1String("recaptcha"))
        return {};
    const auto auth = authDataOf(m_bloc.get());
    const QString siteKey = auth ? auth->params()
                                       .value(QLatin1String("m.login.recaptcha"))
                                       .toObject()
                                       .value(QLatin1String("public_key"))
                                       .toString()
                                 : QString();
    const QUrl script = m_services.recaptchaScriptUrl.isValid() ? m_services.recaptchaScriptUrl
                                                                : QUrl(SignupRecaptchaPage::defaultScriptUrl);
    return SignupRecaptchaPage::html(siteKey, script);
}

// Prefers the discovered homeserver and otherwise uses the address that open() stored. Before
// open() the result is an empty URL.
QUrl SignupPasswordViewModel::recaptchaBaseUrl() const
{
    if (const auto discovery = discoveryFrom(m_discovery))
        return discovery->homeserver;
    return QUrl(m_discovery.value(QStringLiteral("serverUrl")).toString());
}

bool SignupPasswordViewModel::recaptchaFailed() const
{
    return m_bloc && std::holds_alternative<SignupPasswordRecaptchaError>(m_bloc->state());
}

QString SignupPasswordViewModel::userId() const
{
    if (!m_bloc)
        return {};
    return stateField<QString>(m_bloc->state(), [](const auto &s) -> decltype(s.userId) { return s.userId; })
        .value_or(QString());
}

QString SignupPasswordViewModel::initialDisplayName() const
{
    if (!m_bloc)
        return {};
    const auto name = stateField<std::optional<QString>>(
                          m_bloc->state(), [](const auto &s) -> decltype(s.displayName) { return s.displayName; })
                          .value_or(std::nullopt);
    // Only an unset name falls back to the username; a name that was set to an empty string stays
    // empty.
    return name ? *name : username();
}

QVariant SignupPasswordViewModel::initialAvatar() const
{
    if (!m_bloc)
        return {};
    const auto avatar = stateField<std::optional<Photo>>(
                            m_bloc->state(), [](const auto &s) -> decltype(s.avatar) { return s.avatar; })
                            .value_or(std::nullopt);
    return avatar ? PhotoValue::wrap(*avatar) : QVariant();
}

QString SignupPasswordViewModel::accountDetailsErrorText() const
{
    if (!m_bloc || !std::holds_alternative<SignupPasswordAccountDetailsError>(m_bloc->state()))
        return {};
    return describeFailure(currentError());
}

// Narrower than accountDetailsErrorText, which describes whatever error the page has: this one
// answers only when the display name was refused.
QString SignupPasswordViewModel::displayNameErrorText() const
{
    const std::exception_ptr error = currentError();
    if (!m_bloc || !std::holds_alternative<SignupPasswordAccountDetailsError>(m_bloc->state())
        || !errorIs<SignupPasswordAccountDetailsDisplayNameException>(error))
        return {};
    return describeFailure(error);
}

QVariantMap SignupPasswordViewModel::checkUsername(const QString &text) const
{
    const auto check = SignupFormRules::checkUsername(text, m_serverTitle);
    return {{QStringLiteral("empty"), check.empty},
            {QStringLiteral("tooLong"), check.tooLong},
            {QStringLiteral("invalid"), check.invalid}};
}

QVariantMap SignupPasswordViewModel::checkEmail(const QString &text) const
{
    const auto check = SignupFormRules::checkEmail(text);
    return {{QStringLiteral("empty"), check.empty}, {QStringLiteral("invalidFormat"), check.invalidFormat}};
}

// --- Actions -----------------------------------------------------------------

void SignupPasswordViewModel::submitPassword(const QString &username, const QString &password, const QVariant &email,
                                             const QVariant &termsChecked)
{
    if (!m_bloc || processing())
        return;
    // The event has to carry the authentication data of the current state, so a submit from a
    // state without it is dropped.
    const auto auth = authDataOf(m_bloc.get());
    if (!auth)
        return;
    SignupPasswordSubmitPasswordEvent event;
    event.username = username;
    event.password = password;
    event.authData = *auth;
    // Undefined and null from QML both leave the e-mail unset in the event.
    if (email.isValid() && !email.isNull())
        event.email = email.toString();
    // An explicit false is passed on as false; only undefined or null leaves the choice unset.
    if (termsChecked.isValid() && !termsChecked.isNull())
        event.termsChecked = termsChecked.toBool();
    event.discoveryInformation = discoveryFrom(m_discovery);
    m_bloc->add(std::move(event));
}

void SignupPasswordViewModel::submitConfirmEmail()
{
    if (!m_bloc || processing())
        return;
    // Matches the waiting state and its error state alike, so the user can try again after a
    // failed check. `c` points into the current state and must not be used after add().
    if (const auto *c = confirmEmailPage(m_bloc->state()))
        m_bloc->add(SignupPasswordSubmitConfirmEmailEvent{*c, std::nullopt});
}

void SignupPasswordViewModel::backToPassword()
{
    if (!m_bloc || processing())
        return;
    // The password entries are put together again from this page's values, with the address taken
    // out of the credentials, so the form can show what was typed before.
    if (const auto *c = confirmEmailPage(m_bloc->state()))
        m_bloc->add(SignupPasswordBackToPasswordEvent{
            {c->username, c->password, c->authData, c->emailCredentials.email, c->termsChecked}});
}

// An empty response is ignored, and so is one that arrives while an earlier token is being
// processed.
void SignupPasswordViewModel::submitRecaptcha(const QString &response)
{
    if (!m_bloc || processing() || response.isEmpty())
        return;
    if (const auto *c = recaptchaPage(m_bloc->state()))
        m_bloc->add(SignupPasswordSubmitRecaptchaEvent{*c, response, discoveryFrom(m_discovery)});
}

void SignupPasswordViewModel::reloadRecaptcha()
{
    if (!m_bloc || processing())
        return;
    if (const auto *c = recaptchaPage(m_bloc->state()))
        m_bloc->add(SignupPasswordReloadRecaptchaEvent{*c});
}

void SignupPasswordViewModel::submitAccountDetails(const QString &displayName, const QVariant &photo)
{
    // The page test matters because username(), password() and userId() give empty strings in
    // states without those fields, and the event would then carry them.
    if (!m_bloc || processing() || page() != QLatin1String("accountDetails"))
        return;
    m_bloc->add(SignupPasswordSubmitAccountDetailsEvent{username(), password(), userId(), displayName,
                                                        PhotoValue::unwrap(photo)});
}

void SignupPasswordViewModel::skipAccountDetails()
{
    if (!m_bloc || processing() || page() != QLatin1String("accountDetails"))
        return;
    // Takes the same credentials from the state as a submit, but no name or photo.
    m_bloc->add(SignupPasswordSkipAccountDetailsEvent{username(), password(), userId()});
}

void SignupPasswordViewModel::pickPhoto()
{
    if (!m_services.media)
        return;
    // Everything is passed as a parameter because parameters live in the coroutine itself, while
    // captures would go away with the temporary lambda before the pick ends. The shared pointer
    // also keeps the media manager alive during the wait.
    [](std::shared_ptr<IMediaManager> media, QPointer<SignupPasswordViewModel> self,
       std::shared_ptr<bool> alive) -> QCoro::Task<> {
        // Only described: the crop editor checks the file's length and its
        // pixels before it unpacks it, scaled, on a worker.
        const std::optional<Photo> photo = co_await media->pickImageUnread();
        // Checked after the wait, as the host may be gone by then. The flag turns false at the
        // start of the destructor, earlier than the QPointer clears. No photo means no signal.
        if (!*alive || !self || !photo)
            co_return;
        emit self->photoPicked(PhotoValue::wrap(*photo));
    }(m_services.media, this, m_alive);
}

} // namespace quelt
