#pragma once

#include "IHomeserverSession.h"

namespace quelt {

class Matrix;

// The active session as the accounts manager holds it: the current client's
// session signer, or nothing before the accounts are open.
class MatrixHomeserverSession final : public IHomeserverSession {
public:
    explicit MatrixHomeserverSession(Matrix &matrix) : m_matrix(matrix) {}
    std::optional<matrix::SessionAuthorizer> activeSession() const override;

private:
    Matrix &m_matrix;
};

} // namespace quelt
