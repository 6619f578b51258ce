#pragma once

#include <Clock.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QClipboard;

namespace quelt::wallet {

// The clipboard as the seed screens use it. A phrase copied or pasted here
// does not stay on the clipboard: once `wipeAfter` has passed, the clipboard
// is emptied when it still holds that text (something the user copied since
// is left alone). Copies are marked as secret for clipboard managers. Only a
// digest of the text is kept while waiting, never the text.
class SecretClipboard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds wipeAfter{60'000};

    // A null clipboard means the application's.
    explicit SecretClipboard(Clock &clock, QClipboard *clipboard = nullptr, QObject *parent = nullptr);
    // A wipe still pending goes on after this object, on the system clock.
    ~SecretClipboard() override;

    void copySecret(const QString &text);
    // The clipboard's plain text, or an empty text when there is none or it
    // is longer than `maxLength` characters.
    QString readText(int maxLength) const;
    // Empties the clipboard later when it still holds `text` then.
    void wipeLater(const QString &text);

    bool wipePending() const { return m_timer && m_timer->isActive(); }

private:
    QClipboard *clipboard() const;
    void wipeNow();

    Clock &m_clock;
    QPointer<QClipboard> m_clipboard;
    std::unique_ptr<ClockTimer> m_timer;
    QByteArray m_digest;
    std::chrono::milliseconds m_dueAt{0};
};

} // namespace quelt::wallet
