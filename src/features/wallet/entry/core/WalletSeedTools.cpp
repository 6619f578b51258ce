/*
 * Answers the seed views' questions by handing them to SeedWords, and reads and writes whole
 * phrases through one SecretClipboard that it owns. That clipboard is made at first need, at the
 * latest when QML has finished building the object, since its clock comes from the engine, which
 * is not known in the constructor.
 */
#include "WalletSeedTools.h"

#include "SeedWords.h"

#include <AnimationClock.h>

#include <QQmlEngine>

namespace quelt::wallet {

WalletSeedTools::WalletSeedTools(QObject *parent) : QObject(parent) {}

WalletSeedTools::~WalletSeedTools() = default;

int WalletSeedTools::wordCount() const { return SeedWords::WordCount; }

int WalletSeedTools::pasteThreshold() const { return SeedWords::PasteThreshold; }

void WalletSeedTools::componentComplete() { clipboard(); }

SecretClipboard &WalletSeedTools::clipboard()
{
    if (!m_clipboard) {
        // Null for an object that QML did not make; the system clock then runs the timers.
        const QQmlEngine *engine = qmlEngine(this);
        Clock &clock = engine ? AnimationClock::of(engine) : Clock::system();
        m_clipboard = std::make_unique<SecretClipboard>(clock);
    }
    return *m_clipboard;
}

QStringList WalletSeedTools::suggestions(const QString &text) const { return SeedWords::suggestions(text); }

bool WalletSeedTools::isValid(const QString &word) const { return SeedWords::isValid(word); }

QVariantList WalletSeedTools::invalidIndexes(const QStringList &words) const
{
    QVariantList out;
    for (int index : SeedWords::invalidIndexes(words))
        out.append(index);
    return out;
}

QStringList WalletSeedTools::pastePhrase()
{
    SecretClipboard &source = clipboard();
    const QString text = source.readText(SeedWords::MaxPasteLength);
    const auto words = SeedWords::parsePasted(text);
    if (!words)
        return {};
    // Reached only with a parsed phrase, so other text on the clipboard is left alone.
    source.wipeLater(text);
    return *words;
}

void WalletSeedTools::copyPhrase(const QStringList &words)
{
    if (words.isEmpty())
        return;
    clipboard().copySecret(words.join(QLatin1Char(' ')));
}

} // namespace quelt::wallet
