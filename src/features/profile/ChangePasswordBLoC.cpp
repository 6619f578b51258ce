/*
 * Runs the password change as a chain of states. Each submit event first emits a process state,
 * then awaits the repository, then emits either an error state holding the failure text or the
 * state of the next step. The passwords travel inside the events and states, so the class itself
 * remembers nothing between events.
 */
#include "ChangePasswordBLoC.h"

#include "MatrixException.h"

namespace quelt::profile {

// `error` must hold an exception, since rethrowing a null pointer is undefined.
ChangePasswordFailure ChangePasswordFailure::from(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        // With an errcode the text reads like "M_FORBIDDEN: Invalid password"; without one only
        // what() is left to show.
        return {e.errcode().isEmpty() ? QString::fromUtf8(e.what()) : e.errcode() + QStringLiteral(": ") + e.error()};
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("unknown failure")};
    }
}

ChangePasswordBLoC::ChangePasswordBLoC(std::shared_ptr<IChangePasswordRepository> repository, QObject *parent)
    : Bloc(ChangePasswordInputOld{}, parent), m_repository(std::move(repository))
{
}

QCoro::Task<> ChangePasswordBLoC::onEvent(ChangePasswordEvent event)
{
    // Guards the awaits below: the object may be destroyed while a request runs, so no member is
    // touched after them.
    QPointer<ChangePasswordBLoC> self(this);
    if (const auto *e = std::get_if<ChangePasswordSubmitOld>(&event))
        co_await submitOld(self, m_repository, e->oldPassword);
    else if (const auto *e = std::get_if<ChangePasswordSubmitNew>(&event))
        co_await submitNew(self, m_repository, e->oldPassword, e->newPassword);
    else if (const auto *e = std::get_if<ChangePasswordBackToInputOld>(&event))
        emitState(ChangePasswordInputOld{e->oldPassword});
}

QCoro::Task<> ChangePasswordBLoC::submitOld(QPointer<ChangePasswordBLoC> self, std::shared_ptr<IChangePasswordRepository> repository,
                                            QString oldPassword)
{
    self->emitState(ChangePasswordSubmitOldProcess{oldPassword});
    // Kept rather than handled in the catch, so that one check of `self` covers both outcomes.
    std::exception_ptr failure;
    try {
        co_await repository->checkOldPassword(oldPassword);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->emitState(ChangePasswordSubmitOldError{ChangePasswordFailure::from(failure), oldPassword});
    else
        self->emitState(ChangePasswordInputNew{oldPassword});
}

QCoro::Task<> ChangePasswordBLoC::submitNew(QPointer<ChangePasswordBLoC> self, std::shared_ptr<IChangePasswordRepository> repository,
                                            QString oldPassword, QString newPassword)
{
    self->emitState(ChangePasswordSubmitNewProcess{oldPassword, newPassword});
    std::exception_ptr failure;
    try {
        // The repository takes the new password first, the reverse of this method's own order.
        co_await repository->changePassword(newPassword, oldPassword);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->emitState(ChangePasswordSubmitNewError{ChangePasswordFailure::from(failure), oldPassword, newPassword});
    else
        self->emitState(ChangePasswordSuccess{});
}

} // namespace quelt::profile
