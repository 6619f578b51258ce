#pragma once

// Runs a Node peer script on a JSON input and reads its JSON answer.

#include <JsonRecord.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::test {

inline walletcore::Json runPeer(const QString &script, const walletcore::Json &input)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(QByteArray::fromStdString(input.dump()));
    file.close();
    QProcess node;
    node.start(QStringLiteral("node"), {script, path});
    if (!node.waitForFinished(60000)) {
        ADD_FAILURE() << "the peer did not finish";
        return nullptr;
    }
    if (node.exitCode() != 0) {
        ADD_FAILURE() << node.readAllStandardError().toStdString();
        return nullptr;
    }
    return walletcore::Json::parse(node.readAllStandardOutput().toStdString());
}

} // namespace quelt::test
