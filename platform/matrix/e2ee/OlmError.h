#pragma once

#include <QString>

#include <stdexcept>

namespace quelt::matrix::e2ee {

// A libolm call failed; `code()` is libolm's error name ("BAD_MESSAGE_MAC",
// "OLM_UNKNOWN_MESSAGE_INDEX" …). Never carries key material or plaintext.
class OlmError : public std::runtime_error {
public:
    explicit OlmError(const QString &code) : std::runtime_error(code.toStdString()), m_code(code) {}
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

} // namespace quelt::matrix::e2ee
