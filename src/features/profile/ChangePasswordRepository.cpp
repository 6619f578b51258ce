#include "ChangePasswordRepository.h"

#include "MatrixClient.h"
#include "MatrixException.h"

namespace quelt::profile {

namespace {
matrix::MatrixClient &requireClient(const QPointer<matrix::MatrixClient> &client)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("no signed-in client"));
    return *client;
}
} // namespace

ChangePasswordRepository::ChangePasswordRepository(QPointer<matrix::MatrixClient> client) : m_client(std::move(client)) {}

QCoro::Task<> ChangePasswordRepository::checkOldPassword(QString oldPassword)
{
    co_await requireClient(m_client).changePassword(oldPassword, oldPassword, false);
}

QCoro::Task<> ChangePasswordRepository::changePassword(QString newPassword, QString oldPassword)
{
    co_await requireClient(m_client).changePassword(newPassword, oldPassword, std::nullopt);
}

} // namespace quelt::profile
