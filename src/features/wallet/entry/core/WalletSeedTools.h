#pragma once

#include "SecretClipboard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::wallet {

// What the seed views need from C++: word suggestions and checks over the
// wallet core's word list, and the clipboard for whole phrases (read with a
// size limit, written as a secret, wiped a minute later). Its timers follow
// the engine's animation clock, so tests drive them with a fake clock.
class WalletSeedTools : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int wordCount READ wordCount CONSTANT)
    Q_PROPERTY(int pasteThreshold READ pasteThreshold CONSTANT)
public:
    explicit WalletSeedTools(QObject *parent = nullptr);
    ~WalletSeedTools() override;

    int wordCount() const;
    int pasteThreshold() const;

    Q_INVOKABLE QStringList suggestions(const QString &text) const;
    Q_INVOKABLE bool isValid(const QString &word) const;
    // Indexes of the words that fail the word test.
    Q_INVOKABLE QVariantList invalidIndexes(const QStringList &words) const;
    // Twelve words read from the clipboard, or none; a phrase taken is wiped
    // from the clipboard later.
    Q_INVOKABLE QStringList pastePhrase();
    // Puts the words, joined by single blanks, on the clipboard as a secret.
    Q_INVOKABLE void copyPhrase(const QStringList &words);

    void classBegin() override {}
    void componentComplete() override;

private:
    SecretClipboard &clipboard();

    std::unique_ptr<SecretClipboard> m_clipboard;
};

} // namespace quelt::wallet
