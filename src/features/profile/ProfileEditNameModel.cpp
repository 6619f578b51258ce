/*
 * Holds the name being edited and saves it through the profile provider. A save runs as a
 * coroutine with its own copy of the text and its own hold on the provider, so it can finish after
 * the page is gone; the page's state is touched only while the page still exists.
 */
#include "ProfileEditNameModel.h"

#include "ProfileProvider.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProfileEditName, "quelt.profile.editname", QtWarningMsg)

namespace quelt::profile {

ProfileEditNameModel::ProfileEditNameModel(std::shared_ptr<ProfileProvider> profile, ErrorSink onError,
                                           QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_onError(std::move(onError))
{
    if (m_profile && m_profile->profile())
        m_initial = m_profile->profile()->displayName;
    m_text = m_initial;
}

void ProfileEditNameModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit stateChanged();
}

void ProfileEditNameModel::submit()
{
    if (!canSave() || !m_profile)
        return;
    // Raised before run() starts, as the coroutine may finish before this call returns; it also
    // turns away a second tap.
    m_busy = true;
    emit stateChanged();
    auto running = run(QPointer<ProfileEditNameModel>(this), m_profile, m_text);
    Q_UNUSED(running);
}

QCoro::Task<> ProfileEditNameModel::run(QPointer<ProfileEditNameModel> self, std::shared_ptr<ProfileProvider> profile,
                                        QString text)
{
    bool saved = false;
    try {
        co_await profile->setDisplayName(text.trimmed());
        saved = true;
    } catch (...) {
        qCWarning(lcProfileEditName) << "The display name was not changed";
        if (self && self->m_onError)
            self->m_onError(std::current_exception());
    }
    if (!self)
        co_return;
    // The text is kept untrimmed to match the field: after saving " Ann " the server was sent
    // "Ann", yet canSave() is false unless the field was edited meanwhile.
    if (saved)
        self->m_initial = text;
    self->m_busy = false;
    emit self->stateChanged();
    if (saved)
        emit self->closeRequested();
}

} // namespace quelt::profile
