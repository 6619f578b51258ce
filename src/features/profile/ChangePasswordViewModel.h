#pragma once

#include "ChangePasswordBLoC.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt::profile {

// What the new-password page shows for its two fields. An error of none
// shows nothing; an empty error marks the field without a message.
struct NewPasswordChecks {
    std::optional<QString> firstError;
    std::optional<QString> secondError;
    bool nextEnabled = false;
    bool operator==(const NewPasswordChecks &) const = default;
};
// `edited`: a field was changed since the page opened (before that only a
// failed change marks the fields); `processError`: the last change failed
// and nothing was edited since.
NewPasswordChecks checkNewPassword(const QString &first, const QString &second, bool edited, bool processError,
                                   bool processing);

// The password change feature for its view: which page shows ("old", "new"
// or "success"), whether a request runs, whether the last one failed, and
// what the page is prefilled with.
class ChangePasswordViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(QString page READ page NOTIFY stateChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString oldPassword READ oldPassword NOTIFY stateChanged)
    Q_PROPERTY(QString newPassword READ newPassword NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
public:
    ChangePasswordViewModel(std::shared_ptr<IChangePasswordRepository> repository, QObject *parent = nullptr);

    QString page() const;
    bool processing() const;
    bool failed() const;
    QString oldPassword() const;
    QString newPassword() const;
    QString stateText() const;
    ChangePasswordBLoC &bloc() { return *m_bloc; }

    Q_INVOKABLE void submitOld(const QString &oldPassword);
    Q_INVOKABLE void submitNew(const QString &oldPassword, const QString &newPassword);
    Q_INVOKABLE void backToInputOld(const QString &oldPassword);
    // {firstError, secondError (each a text, or undefined for none), nextEnabled}.
    Q_INVOKABLE QVariantMap newPasswordChecks(const QString &first, const QString &second, bool edited,
                                              bool processError) const;

signals:
    void stateChanged();
    // The password was changed: the feature closes.
    void succeeded();

private:
    std::unique_ptr<ChangePasswordBLoC> m_bloc;
};

} // namespace quelt::profile
