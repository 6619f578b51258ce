// Any text: the scrubber must end, stay within bounds, and still mask a known
// secret set into the text between blanks, whatever comes before and after.
#include "Redaction.h"

#include <cstdint>
#include <cstdlib>

using quelt::Redaction;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    static const QString secrets[] = {
        QStringLiteral("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0"),
        QStringLiteral("EsTe uHji shwa zFCM Uetu 5mNa BHK7 DoCG NbDH SViM CQK7 i3Ke"),
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion"),
        QStringLiteral("syt_c2Nhbg_QmFzZTY0_1x2Y3z"),
    };
    (void)Redaction::scrub(text);
    const QString bounded = Redaction::scrubBounded(text, data[0]);
    if (bounded.size() > data[0] + 64 && text.size() > data[0])
        std::abort();

    // Half a secret is a leak too: none of these parts may show.
    static const QStringList parts[] = {
        {QStringLiteral("d17cf29d1c68"), QStringLiteral("7ad6ce7e89e5c0")},
        {QStringLiteral("shwa zFCM"), QStringLiteral("CQK7 i3Ke")},
        {QStringLiteral("motion powder"), QStringLiteral("sunny recycle"), QStringLiteral("unveil opinion")},
        {QStringLiteral("QmFzZTY0")},
    };
    const int which = data[0] % 4;
    const qsizetype middle = text.size() / 2;
    const QString withSecret =
        text.left(middle) + QLatin1Char(' ') + secrets[which] + QLatin1Char(' ') + text.mid(middle);
    const QString scrubbed = Redaction::scrub(withSecret);
    for (const QString &part : parts[which])
        if (scrubbed.contains(part))
            std::abort();
    return 0;
}
