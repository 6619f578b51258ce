/*
 * Declares the chat-login backup over the homeserver registry, which is held by reference and not
 * owned, so it must outlive this object and its unfinished calls.
 */
#pragma once

#include "IMatrixCredentialsRepository.h"
#include "ISynapseEverRepository.h"

namespace quelt {

class MatrixCredentialsRepository final : public IMatrixCredentialsRepository {
public:
    explicit MatrixCredentialsRepository(ISynapseEverRepository &registry);

    QCoro::Task<> setMatrixCredentials(QString password, QStringList words, QString userId) override;
    QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString server) override;

private:
    ISynapseEverRepository &m_registry;
};

} // namespace quelt
