/*
 * Translates the state of the password change into plain properties for QML and sends the view's
 * calls back as events. No progress is stored here: page, flags and prefilled passwords are worked
 * out from the current state at each read, and one stateChanged signal refreshes them together.
 * The field checks are a free function that depends only on its arguments and the translated
 * texts.
 */
#include "ChangePasswordViewModel.h"

#include "S.h"

namespace quelt::profile {

// For "abc" and "abd" after an edit, the first field gets an empty error (marked, no text), the
// second the mismatch text, and next is disabled. For an empty first field and "abc", only the
// first gets a text, unless the last change failed.
NewPasswordChecks checkNewPassword(const QString &first, const QString &second, bool edited, bool processError,
                                   bool processing)
{
    const S s;
    NewPasswordChecks checks;
    const bool firstEmpty = edited && first.isEmpty();
    const bool secondEmpty = edited && second.isEmpty();
    const bool mismatch = edited && !first.isEmpty() && !second.isEmpty() && first != second;
    // The empty-field text wins over the mark of a failed change, since it tells the user what to
    // do.
    if (firstEmpty)
        checks.firstError = s.change_password_empty_error();
    else if (mismatch || processError)
        checks.firstError = QString();
    if (secondEmpty)
        checks.secondError = s.change_password_empty_error();
    else if (mismatch)
        checks.secondError = s.change_password_new_field_error_dont_match();
    else if (processError)
        checks.secondError = s.common_error_title();
    // A failed change does not disable the button, so the same input can be sent again.
    checks.nextEnabled = !processing && !first.isEmpty() && !second.isEmpty() && !mismatch;
    return checks;
}

ChangePasswordViewModel::ChangePasswordViewModel(std::shared_ptr<IChangePasswordRepository> repository, QObject *parent)
    : QObject(parent), m_bloc(std::make_unique<ChangePasswordBLoC>(std::move(repository)))
{
    // stateChanged goes first, so the view already reads the page "success" when `succeeded`
    // closes the feature.
    connect(m_bloc.get(), &BlocBase::stateChanged, this, [this] {
        emit stateChanged();
        if (std::holds_alternative<ChangePasswordSuccess>(m_bloc->state()))
            emit succeeded();
    });
}

QString ChangePasswordViewModel::page() const
{
    return std::visit(
        [](const auto &state) -> QString {
            using T = std::decay_t<decltype(state)>;
            // Process and error states stay on the page they were sent from. The last branch takes
            // the three old-password states, and would also take a newly added state without a
            // compile error.
            if constexpr (std::is_same_v<T, ChangePasswordSuccess>)
                return QStringLiteral("success");
            else if constexpr (std::is_same_v<T, ChangePasswordInputNew> || std::is_same_v<T, ChangePasswordSubmitNewProcess> ||
                               std::is_same_v<T, ChangePasswordSubmitNewError>)
                return QStringLiteral("new");
            else
                return QStringLiteral("old");
        },
        m_bloc->state());
}

bool ChangePasswordViewModel::processing() const
{
    const auto &s = m_bloc->state();
    return std::holds_alternative<ChangePasswordSubmitOldProcess>(s) || std::holds_alternative<ChangePasswordSubmitNewProcess>(s);
}

bool ChangePasswordViewModel::failed() const
{
    const auto &s = m_bloc->state();
    return std::holds_alternative<ChangePasswordSubmitOldError>(s) || std::holds_alternative<ChangePasswordSubmitNewError>(s);
}

QString ChangePasswordViewModel::oldPassword() const
{
    return std::visit(
        [](const auto &state) -> QString {
            using T = std::decay_t<decltype(state)>;
            // The success state has no oldPassword member; `if constexpr` keeps the other branches
            // from being compiled for it.
            if constexpr (std::is_same_v<T, ChangePasswordSuccess>)
                return {};
            else if constexpr (std::is_same_v<T, ChangePasswordInputOld>)
                return state.oldPassword.value_or(QString());
            else
                return state.oldPassword;
        },
        m_bloc->state());
}

// Only the states after a submit carry the new password, so the field is refilled while the
// request runs and after it fails, but starts empty when the page is first reached.
QString ChangePasswordViewModel::newPassword() const
{
    const auto &s = m_bloc->state();
    if (const auto *p = std::get_if<ChangePasswordSubmitNewProcess>(&s))
        return p->newPassword;
    if (const auto *e = std::get_if<ChangePasswordSubmitNewError>(&s))
        return e->newPassword;
    return {};
}

QString ChangePasswordViewModel::stateText() const { return m_bloc->stateText(); }

void ChangePasswordViewModel::submitOld(const QString &oldPassword) { m_bloc->add(ChangePasswordSubmitOld{oldPassword}); }

void ChangePasswordViewModel::submitNew(const QString &oldPassword, const QString &newPassword)
{
    m_bloc->add(ChangePasswordSubmitNew{oldPassword, newPassword});
}

void ChangePasswordViewModel::backToInputOld(const QString &oldPassword)
{
    m_bloc->add(ChangePasswordBackToInputOld{oldPassword});
}

QVariantMap ChangePasswordViewModel::newPasswordChecks(const QString &first, const QString &second, bool edited,
                                                       bool processError) const
{
    // processing() is read here in C++, so a QML binding on this call does not notice its changes
    // unless it reads the property as well.
    const NewPasswordChecks checks = checkNewPassword(first, second, edited, processError, processing());
    QVariantMap out;
    // An invalid QVariant becomes undefined in QML, while an empty text stays a string; this keeps
    // "no error" apart from "marked without a message".
    out.insert(QStringLiteral("firstError"), checks.firstError ? QVariant(*checks.firstError) : QVariant());
    out.insert(QStringLiteral("secondError"), checks.secondError ? QVariant(*checks.secondError) : QVariant());
    out.insert(QStringLiteral("nextEnabled"), checks.nextEnabled);
    return out;
}

} // namespace quelt::profile
