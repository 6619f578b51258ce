#pragma once

// Attachments encrypted by an independent Matrix library: matrix-nio
// (Debian's python3-matrix-nio), run by /usr/bin/python3.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <optional>

namespace quelt::test {

// {"ct": base64 ciphertext, "keys": {"key", "iv", "hashes", "v"}} from nio;
// nothing when python or nio is missing or failed.
inline std::optional<QJsonObject> encryptWithNio(const QByteArray &plain)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, json, base64\n"
                        "from nio.crypto.attachments import encrypt_attachment\n"
                        "ct, keys = encrypt_attachment(sys.stdin.buffer.read())\n"
                        "print(json.dumps({'ct': base64.b64encode(ct).decode(), 'keys': keys}))\n"});
    if (!python.waitForStarted(10'000))
        return std::nullopt;
    python.write(plain);
    python.closeWriteChannel();
    if (!python.waitForFinished(30'000) || python.exitCode() != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace quelt::test
