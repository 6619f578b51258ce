#include "MatrixHomeserverSession.h"

#include "Matrix.h"

#include <stdexcept>

namespace quelt {

std::optional<matrix::SessionAuthorizer> MatrixHomeserverSession::activeSession() const
{
    matrix::MatrixClient *client = nullptr;
    try {
        client = m_matrix.client();
    } catch (const std::logic_error &) {
        return std::nullopt; // the accounts are not open yet
    }
    if (!client)
        return std::nullopt;
    return client->authorizer();
}

} // namespace quelt
