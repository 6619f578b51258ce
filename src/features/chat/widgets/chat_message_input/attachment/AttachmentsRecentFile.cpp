/*
 * Turns recent-file records into one JSON text each and back, and moves the whole list in and out
 * of the preferences. Writing builds the JSON by hand, so the key order is fixed; reading goes
 * through simdjson and accepts the keys in any order. A text that does not yield a complete record
 * is dropped without an error, so one bad element does not cost the rest of the list. Decoding a
 * list shares one parser and one table of time offsets between its records, because both are
 * costly to set up for each record.
 */
#include "AttachmentsRecentFile.h"
#include "FileSizes.h"

#include <FileUtils.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <simdjson.h>

namespace quelt::chat {

namespace {

// Only '/' separates segments; a path that ends in '/' gives an empty name.
QString lastSegment(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// A JSON string literal.
QString quoted(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 0xf]);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The stored form keeps local time with a fractional part of six digits
// and no zone.
QString isoLocal(const QDateTime &time)
{
    // "zzz" gives three digits of milliseconds and the constant pads them to six: 42 ms is stored
    // as ".042000". parseAdded ignores the value of the padding when it reads the text back.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

} // namespace

QString AttachmentsRecentFile::extensionOf(const QString &path)
{
    // Cutting to the last segment first keeps a dot in a directory name out of the result:
    // "/a.b/notes" has no extension, while "/a.b/x.tar.gz" gives "gz".
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString AttachmentsRecentFile::extensionLabel(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return QLatin1Char('.') + (dot < 0 ? fileName : fileName.mid(dot + 1));
}

AttachmentsRecentFile AttachmentsRecentFile::fromBaseFile(const BaseFile &file, const QDateTime &now)
{
    AttachmentsRecentFile record;
    record.path = file.path;
    record.size = texts::FileSizes::sizeInHumanReadableString(file.size);
    record.name = file.name;
    record.added = now.toLocalTime();
    record.extension = extensionOf(file.path);
    record.mimeType = file.mimeType;
    // An id equal to the path adds nothing to the record, so the asset id stays unset and toJson
    // writes it as null.
    if (!file.id.isEmpty() && file.id != file.path)
        record.assetEntityId = file.id;
    return record;
}

QString AttachmentsRecentFile::toJson() const
{
    QString out;
    out.reserve(160 + path.size() * 2 + name.size());
    out += QStringLiteral("{\"path\":") + quoted(path);
    out += QStringLiteral(",\"size\":") + quoted(size);
    out += QStringLiteral(",\"name\":") + quoted(name);
    out += QStringLiteral(",\"added\":") + quoted(isoLocal(added));
    out += QStringLiteral(",\"extension\":") + quoted(extension);
    out += QStringLiteral(",\"mimeType\":") + quoted(mimeType);
    out += QStringLiteral(",\"assetEntityId\":") + (assetEntityId ? quoted(*assetEntityId) : QStringLiteral("null"));
    out += QLatin1Char('}');
    return out;
}

namespace {

// Reads exactly `count` characters, so the caller must have checked the length. "07" gives 7; a
// character other than 0 to 9 gives -1.
int digits(const char16_t *text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The local time zone's offset, by month: turning a local time into an
// instant asks the system each time, which is most of the cost of reading a
// long list. A month whose first and last moments have the same offset has
// it throughout (offsets change at most twice a year); in a month with a
// change, each time is converted on its own.
class LocalOffsets {
public:
    QDateTime local(const QDate &date, const QTime &time)
    {
        // Months are 1 to 12, so consecutive months get consecutive keys and none collide:
        // December 2024 is 24300, January 2025 is 24301.
        const int key = date.year() * 12 + date.month();
        auto found = m_months.constFind(key);
        if (found == m_months.cend()) {
            const QDate first(date.year(), date.month(), 1);
            const QDate last = first.addMonths(1).addDays(-1);
            const int start = QDateTime(first, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
            const int end = QDateTime(last, QTime(23, 59, 59, 999), Qt::LocalTime).offsetFromUtc();
            // An empty optional is stored too, so a month with an offset change is examined once
            // and then remembered as one to convert time by time.
            found = m_months.insert(key, start == end ? std::optional<int>(start) : std::nullopt);
        }
        if (!*found)
            return QDateTime(date, time, Qt::LocalTime);
        // The result carries a fixed offset here but the local time spec above. Both name the same
        // kind of instant, and isoLocal converts to local time before it formats.
        return QDateTime(date, time, Qt::OffsetFromUTC, **found);
    }

private:
    QHash<int, std::optional<int>> m_months;
};

// "yyyy-MM-ddTHH:mm:ss" with an optional fraction and no zone, as stored:
// read by hand (the general ISO reader is several times slower and a long
// list has thousands); anything else goes through the general reader.
QDateTime parseAdded(const QString &text, LocalOffsets &offsets)
{
    const auto *t = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    // The length test must come first, since it guards the fixed positions read after it.
    if (n >= 19 && t[4] == u'-' && t[7] == u'-' && t[10] == u'T' && t[13] == u':' && t[16] == u':') {
        bool plain = n == 19;
        int ms = 0;
        // At least one digit must follow the dot. A text with a zone, such as a trailing "Z", does
        // not count as plain and reaches the general reader below.
        if (n > 20 && t[19] == u'.') {
            plain = true;
            int scale = 100;
            for (qsizetype i = 20; i < n && plain; ++i) {
                if (t[i] < u'0' || t[i] > u'9')
                    plain = false;
                else if (scale > 0) {
                    // The first three digits weigh 100, 10 and 1, so ".042000" gives 0 + 40 + 2 =
                    // 42. After that `scale` is 0: further digits are still checked but add
                    // nothing, which keeps `ms` below 1000.
                    ms += (t[i] - u'0') * scale;
                    scale /= 10;
                }
            }
        }
        if (plain) {
            const QDate date(digits(t, 4), digits(t + 5, 2), digits(t + 8, 2));
            const QTime time(digits(t + 11, 2), digits(t + 14, 2), digits(t + 17, 2), ms);
            if (date.isValid() && time.isValid())
                return offsets.local(date, time);
            // A text of the right shape with an impossible value, such as month 13, ends here as
            // an invalid time, and parseRecord then rejects the record.
            return {};
        }
    }
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toLocalTime() : QDateTime();
}

QString textOf(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// The string views simdjson hands out point into buffers owned by `parser` and `json`, and the
// next parse reuses the parser's. Each text is therefore copied through textOf before this
// returns.
std::optional<AttachmentsRecentFile> parseRecord(simdjson::ondemand::parser &parser, LocalOffsets &offsets,
                                                const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // simdjson reads a little past the end of its input, so the bytes are copied into a padded
    // buffer, which must outlive `document`.
    const simdjson::padded_string json(utf8.constData(), size_t(utf8.size()));
    simdjson::ondemand::document document;
    if (parser.iterate(json).get(document) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::ondemand::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    AttachmentsRecentFile record;
    QString added;
    // Every key but the asset id must be present and hold a text; the asset
    // id, when present, a text or null.
    unsigned seen = 0;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS)
            return std::nullopt;
        simdjson::ondemand::value value;
        if (field.value().get(value) != simdjson::SUCCESS)
            return std::nullopt;
        if (key == "assetEntityId") {
            bool isNull = false;
            // Null has to be tested first, because get_string fails on it and would reject a valid
            // record.
            if (value.is_null().get(isNull) != simdjson::SUCCESS)
                return std::nullopt;
            if (isNull) {
                record.assetEntityId.reset();
            } else {
                std::string_view asset;
                if (value.get_string().get(asset) != simdjson::SUCCESS)
                    return std::nullopt;
                record.assetEntityId = textOf(asset);
            }
            continue;
        }
        QString *target = nullptr;
        unsigned bit = 0;
        if (key == "path") {
            target = &record.path;
            bit = 1;
        } else if (key == "size") {
            target = &record.size;
            bit = 2;
        } else if (key == "name") {
            target = &record.name;
            bit = 4;
        } else if (key == "added") {
            target = &added;
            bit = 8;
        } else if (key == "extension") {
            target = &record.extension;
            bit = 16;
        } else if (key == "mimeType") {
            target = &record.mimeType;
            bit = 32;
        } else {
            // Unknown keys are skipped, so a record with additional fields still loads.
            continue;
        }
        std::string_view string;
        if (value.get_string().get(string) != simdjson::SUCCESS)
            return std::nullopt;
        *target = textOf(string);
        // A key that occurs twice sets the same bit again, and its last value wins.
        seen |= bit;
    }
    // 63 is 1 + 2 + 4 + 8 + 16 + 32, all six required keys; without "mimeType" the sum is 31 and
    // the record is rejected. Other texts may be empty, but an empty path could not identify a
    // record.
    if (seen != 63 || record.path.isEmpty())
        return std::nullopt;
    record.added = parseAdded(added, offsets);
    if (!record.added.isValid())
        return std::nullopt;
    return record;
}

} // namespace

std::optional<AttachmentsRecentFile> AttachmentsRecentFile::fromJson(const QString &text)
{
    simdjson::ondemand::parser parser;
    LocalOffsets offsets;
    return parseRecord(parser, offsets, text);
}

// `texts` stays parallel to the returned list, index by index, and holds the stored texts
// unchanged rather than encoded again. It must not point to `stored`, as it is cleared before the
// loop.
QList<AttachmentsRecentFile> AttachmentsRecentStore::decode(const QStringList &stored, QStringList *texts)
{
    simdjson::ondemand::parser parser;
    LocalOffsets offsets;
    QList<AttachmentsRecentFile> records;
    records.reserve(stored.size());
    if (texts) {
        texts->clear();
        texts->reserve(stored.size());
    }
    // Maps a path to its position in `records`. Positions stay valid because records are only
    // appended or replaced in place: stored A1, B1, A2 gives A2, B1.
    QHash<QString, qsizetype> index;
    index.reserve(stored.size());
    for (const QString &text : stored) {
        std::optional<AttachmentsRecentFile> record = parseRecord(parser, offsets, text);
        if (!record)
            continue;
        const auto found = index.constFind(record->path);
        if (found != index.cend()) {
            records[*found] = std::move(*record);
            if (texts)
                (*texts)[*found] = text;
            continue;
        }
        // Must run before the move below, which takes the path out of `record`; the size before
        // appending is also the new record's position.
        index.insert(record->path, records.size());
        records << std::move(*record);
        if (texts)
            *texts << text;
    }
    return records;
}

QStringList AttachmentsRecentStore::encode(const QList<AttachmentsRecentFile> &records)
{
    QStringList out;
    out.reserve(records.size());
    for (const AttachmentsRecentFile &record : records)
        out << record.toJson();
    return out;
}

QList<AttachmentsRecentFile> AttachmentsRecentStore::read(QSettings &preferences)
{
    // A key that was never written gives an empty list.
    return decode(preferences.value(key).toStringList());
}

void AttachmentsRecentStore::write(QSettings &preferences, const QList<AttachmentsRecentFile> &records)
{
    // Replaces the whole stored list, so records missing from `records` are lost. sync then writes
    // it out at once instead of leaving that to a later event loop pass.
    preferences.setValue(key, encode(records));
    preferences.sync();
}

} // namespace quelt::chat
