#pragma once

#include "ILoginWallet.h"

#include <QCoroTask>
#include <QStringList>

namespace quelt {

// The chat login kept on the homeserver under a key from the seed phrase,
// so that the twelve words alone give the chat account back.
class IMatrixCredentialsRepository {
public:
    virtual ~IMatrixCredentialsRepository() = default;

    // Writes the backup; throws when it cannot be encoded or the server
    // does not accept it.
    virtual QCoro::Task<> setMatrixCredentials(QString password, QStringList words, QString userId) = 0;
    // The login kept for the phrase. Throws MatrixCredentialsException:
    // invalidSeed, unknown or seedNotFound.
    virtual QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString server) = 0;
    // Signs in as `userId` with the old password, changes the chat password
    // (other devices stay signed in) and writes the backup with the new one.
    // A user id without a ":" fails before anything is sent; the server part
    // may carry a port.
    virtual QCoro::Task<> updateMatrixCredentials(QString newPassword, QString oldPassword, QStringList words,
                                                  QString server, QString userId) = 0;
};

} // namespace quelt
