#pragma once

#include "EmojiCatalogue.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace quelt::test {

// A small catalogue with names in capitals and a preferences file that
// outlives the providers, so a "restart" is a new provider over the same file.
class EmojiProvidersFixture {
public:
    EmojiProvidersFixture()
        : catalogue(emoji::EmojiCatalogue::parse(
            "quelt-emoji\t15.0\t7\n"
            "\xF0\x9F\x98\x80\tgrinning face\t0\tface-smiling\tgrinning_face|grin\n"
            "\xF0\x9F\x98\x82\tface with tears of joy\t0\tface-smiling\tface_with_tears_of_joy|joy\n"
            "\xF0\x9F\x91\x8C\tOK hand\t1\thand-fingers-partial\tok_hand|OK\n"
            "\xF0\x9F\x91\x8D\tthumbs up\t1\thand-fingers-closed\tthumbs_up|+1\n"
            "\xF0\x9F\x90\xB6\tdog face\t2\tanimal-mammal\tdog_face|dog\n"
            "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\tflag: Germany\t8\tcountry-flag\tflag_germany|flag\n"
            "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\tflag: Japan\t8\tcountry-flag\tflag_japan|flag\n"))
    {
    }

    // The preferences as a restarted program finds them.
    std::shared_ptr<QSettings> preferences() const
    {
        return std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    const emoji::Emoji &entry(const char *name) const { return *catalogue->byName(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    std::unique_ptr<emoji::EmojiCatalogue> catalogue;
};

} // namespace quelt::test
