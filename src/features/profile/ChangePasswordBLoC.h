#pragma once

#include "Bloc.h"
#include "UnionText.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt::profile {

// The password change as the server sees it. Both calls throw what the
// server or the network answered.
class IChangePasswordRepository {
public:
    virtual ~IChangePasswordRepository() = default;
    // Proves the old password without changing anything the user sees.
    virtual QCoro::Task<> checkOldPassword(QString oldPassword) = 0;
    // Sets the new password; the other devices are signed out.
    virtual QCoro::Task<> changePassword(QString newPassword, QString oldPassword) = 0;
};

// What a failure is remembered as: its printed form, so that two failures
// compare by what they said.
struct ChangePasswordFailure {
    QString text;
    static ChangePasswordFailure from(const std::exception_ptr &error);
    QString toString() const { return text; }
    bool operator==(const ChangePasswordFailure &) const = default;
};

// Passwords never appear in the printed forms.
struct ChangePasswordSubmitOld {
    static constexpr const char *unionName = "ChangePasswordEvent";
    static constexpr const char *memberName = "submitOld";
    QString oldPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordSubmitOld &) const = default;
};
struct ChangePasswordSubmitNew {
    static constexpr const char *unionName = "ChangePasswordEvent";
    static constexpr const char *memberName = "submitNew";
    QString oldPassword;
    QString newPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordSubmitNew &) const = default;
};
struct ChangePasswordBackToInputOld {
    static constexpr const char *unionName = "ChangePasswordEvent";
    static constexpr const char *memberName = "backToInputOld";
    QString oldPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordBackToInputOld &) const = default;
};
using ChangePasswordEvent = std::variant<ChangePasswordSubmitOld, ChangePasswordSubmitNew, ChangePasswordBackToInputOld>;

struct ChangePasswordInputOld {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "inputOld";
    std::optional<QString> oldPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordInputOld &) const = default;
};
struct ChangePasswordSubmitOldProcess {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "submitOldProcess";
    QString oldPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordSubmitOldProcess &) const = default;
};
struct ChangePasswordSubmitOldError {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "submitOldError";
    ChangePasswordFailure error;
    QString oldPassword;
    QString fields() const { return FieldList().add("error", error); }
    bool operator==(const ChangePasswordSubmitOldError &) const = default;
};
struct ChangePasswordInputNew {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "inputNew";
    QString oldPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordInputNew &) const = default;
};
struct ChangePasswordSubmitNewProcess {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "submitNewProcess";
    QString oldPassword;
    QString newPassword;
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordSubmitNewProcess &) const = default;
};
struct ChangePasswordSubmitNewError {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "submitNewError";
    ChangePasswordFailure error;
    QString oldPassword;
    QString newPassword;
    QString fields() const { return FieldList().add("error", error); }
    bool operator==(const ChangePasswordSubmitNewError &) const = default;
};
struct ChangePasswordSuccess {
    static constexpr const char *unionName = "ChangePasswordState";
    static constexpr const char *memberName = "success";
    QString fields() const { return {}; }
    bool operator==(const ChangePasswordSuccess &) const = default;
};
using ChangePasswordState =
    std::variant<ChangePasswordInputOld, ChangePasswordSubmitOldProcess, ChangePasswordSubmitOldError, ChangePasswordInputNew,
                 ChangePasswordSubmitNewProcess, ChangePasswordSubmitNewError, ChangePasswordSuccess>;

// The two steps of the change: the old password is proven, then the new
// one is set. Every event is taken in every state; failures end in the
// error states and go no further. UI thread only.
class ChangePasswordBLoC final : public Bloc<ChangePasswordEvent, ChangePasswordState> {
    Q_OBJECT
public:
    explicit ChangePasswordBLoC(std::shared_ptr<IChangePasswordRepository> repository, QObject *parent = nullptr);

protected:
    QCoro::Task<> onEvent(ChangePasswordEvent event) override;

private:
    static QCoro::Task<> submitOld(QPointer<ChangePasswordBLoC> self, std::shared_ptr<IChangePasswordRepository> repository,
                                   QString oldPassword);
    static QCoro::Task<> submitNew(QPointer<ChangePasswordBLoC> self, std::shared_ptr<IChangePasswordRepository> repository,
                                   QString oldPassword, QString newPassword);

    std::shared_ptr<IChangePasswordRepository> m_repository;
};

} // namespace quelt::profile
