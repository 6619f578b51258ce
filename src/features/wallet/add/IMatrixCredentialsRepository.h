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
};

} // namespace quelt
