/*
 * Puts secret text on the clipboard and takes it off again after a delay. copySecret writes the
 * text and passes it to wipeLater, which stores a digest and starts a one-shot timer; wipeNow then
 * compares and clears. Reading schedules nothing, so a caller of readText that wants the pasted
 * text wiped has to call wipeLater itself. There is one digest and one timer, so a later call
 * replaces the earlier wait.
 */
#include "SecretClipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace quelt::wallet {

namespace {

QByteArray digestOf(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

// Empties the clipboard when it still holds the text with `digest`.
void wipeIfHolding(QClipboard *clipboard, const QByteArray &digest)
{
    if (!clipboard || digest.isEmpty())
        return;
    const QString current = clipboard->text();
    if (!current.isEmpty() && digestOf(current) == digest)
        clipboard->clear();
}

} // namespace

SecretClipboard::SecretClipboard(Clock &clock, QClipboard *clipboard, QObject *parent)
    : QObject(parent), m_clock(clock), m_clipboard(clipboard)
{
}

SecretClipboard::~SecretClipboard()
{
    if (!wipePending())
        return;
    QClipboard *target = clipboard();
    if (!target)
        return;
    // If the text was copied 45 s ago, 15 s of the 60 remain. An overdue wipe is raised to 0 and
    // runs on the next pass of the event loop.
    const auto left = std::max(m_dueAt - m_clock.monotonic(), std::chrono::milliseconds(0));
    // The lambda holds a copy of the digest and not this, which is gone by then. With target as
    // the context object, the call is dropped if the clipboard is destroyed first.
    QTimer::singleShot(left, target, [target, digest = m_digest] { wipeIfHolding(target, digest); });
}

QClipboard *SecretClipboard::clipboard() const
{
    if (m_clipboard)
        return m_clipboard;
    return QGuiApplication::clipboard();
}

void SecretClipboard::copySecret(const QString &text)
{
    QClipboard *target = clipboard();
    if (!target)
        return;
    auto *data = new QMimeData;
    data->setText(text);
    // KDE's and other clipboard managers keep no history of such entries.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of data here.
    target->setMimeData(data);
    wipeLater(text);
}

QString SecretClipboard::readText(int maxLength) const
{
    const QClipboard *source = clipboard();
    if (!source)
        return {};
    const QMimeData *data = source->mimeData();
    if (!data || !data->hasText())
        return {};
    QString text = data->text();
    // Text that is too long is refused whole, because a cut phrase could pass for a complete one.
    if (text.size() > maxLength)
        return {};
    return text;
}

void SecretClipboard::wipeLater(const QString &text)
{
    if (text.isEmpty())
        return;
    m_digest = digestOf(text);
    if (!m_timer) {
        m_timer = m_clock.createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, &SecretClipboard::wipeNow);
    }
    m_dueAt = m_clock.monotonic() + wipeAfter;
    m_timer->start(wipeAfter);
}

void SecretClipboard::wipeNow()
{
    wipeIfHolding(clipboard(), m_digest);
    m_digest.clear();
}

} // namespace quelt::wallet
