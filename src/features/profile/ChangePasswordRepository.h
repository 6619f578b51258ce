#pragma once

#include "ChangePasswordBLoC.h"

#include <QPointer>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::profile {

// The change through the signed-in client. The check sets the password to
// itself with the other devices kept; the change leaves "logout_devices"
// out, so the server signs the other devices out.
class ChangePasswordRepository final : public IChangePasswordRepository {
public:
    explicit ChangePasswordRepository(QPointer<matrix::MatrixClient> client);

    QCoro::Task<> checkOldPassword(QString oldPassword) override;
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword) override;

private:
    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt::profile
