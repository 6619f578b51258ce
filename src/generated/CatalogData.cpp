#include "CatalogData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLoggingCategory>

#include <optional>

namespace quelt::texts {

namespace {

Q_LOGGING_CATEGORY(lcCatalog, "quelt.texts.catalog")

constexpr int MaxArguments = 4;
constexpr qsizetype PluralFormCount = 5;

struct Invalid {
    QString reason;
};

MessageForm readForm(const QJsonValue &value, const QString &key)
{
    if (!value.isArray())
        throw Invalid{key + QStringLiteral(": a form is not a list")};
    const QJsonArray items = value.toArray();
    MessageForm form;
    form.reserve(static_cast<size_t>(items.size()));
    for (const QJsonValue &item : items) {
        if (item.isString()) {
            form.push_back(MessagePiece::literal(item.toString()));
        } else if (item.isDouble()) {
            const double position = item.toDouble();
            if (position < 0 || position >= MaxArguments || position != static_cast<int>(position))
                throw Invalid{key + QStringLiteral(": argument position out of range")};
            form.push_back(MessagePiece::argument(static_cast<int>(position)));
        } else if (item.isObject() && item.toObject().value(QLatin1String("@")).isString()) {
            form.push_back(MessagePiece::setting(item.toObject().value(QLatin1String("@")).toString()));
        } else {
            throw Invalid{key + QStringLiteral(": unknown piece in a form")};
        }
    }
    return form;
}

std::pair<QString, Message> readEntry(const QJsonValue &value)
{
    const QJsonArray entry = value.toArray();
    const QString kind = entry.at(0).toString();
    const QString key = entry.at(1).toString();
    if (key.isEmpty())
        throw Invalid{QStringLiteral("an entry without a key")};
    if (kind == QLatin1String("t") && entry.size() == 4) {
        const QJsonValue count = entry.at(2);
        const int arguments = count.toInt(-1);
        if (!count.isDouble() || arguments < 0 || arguments > MaxArguments)
            throw Invalid{key + QStringLiteral(": bad argument count")};
        MessageForm form = readForm(entry.at(3), key);
        return {key, arguments == 0 ? Message::simple(std::move(form))
                                    : Message::parameter(arguments, std::move(form))};
    }
    if (kind == QLatin1String("p") && entry.size() == 5) {
        const QJsonArray forms = entry.at(3).toArray();
        if (forms.size() != PluralFormCount || forms.last().isNull())
            throw Invalid{key + QStringLiteral(": a plural message needs five forms with \"other\" present")};
        Message::PluralForms parsed;
        for (qsizetype i = 0; i < PluralFormCount; ++i) {
            if (!forms.at(i).isNull())
                parsed[static_cast<size_t>(i)] = readForm(forms.at(i), key);
        }
        return {key, Message::plural(readForm(entry.at(2), key), std::move(parsed), readForm(entry.at(4), key))};
    }
    throw Invalid{key + QStringLiteral(": unknown entry")};
}

} // namespace

std::shared_ptr<const MessageLookup> parseCatalog(const QByteArray &data, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    try {
        if (parseError.error != QJsonParseError::NoError)
            throw Invalid{QStringLiteral("malformed data: ") + parseError.errorString()};
        const QJsonObject root = document.object();
        const QString locale = root.value(QLatin1String("locale")).toString();
        const QJsonValue messages = root.value(QLatin1String("messages"));
        if (locale.isEmpty() || !messages.isArray())
            throw Invalid{QStringLiteral("a catalog names its locale and lists its messages")};
        const QJsonArray list = messages.toArray();
        MessageLookup::Entries entries;
        entries.reserve(static_cast<size_t>(list.size()));
        for (const QJsonValue &entry : list)
            entries.push_back(readEntry(entry));
        return std::make_shared<const MessageLookup>(locale, std::move(entries));
    } catch (const Invalid &invalid) {
        if (error)
            *error = invalid.reason;
        return nullptr;
    }
}

std::shared_ptr<const MessageLookup> readCatalogResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcCatalog) << "The text catalog" << path << "is missing from the program";
        return nullptr;
    }
    QString error;
    auto catalog = parseCatalog(file.readAll(), &error);
    if (!catalog)
        qCCritical(lcCatalog) << "The text catalog" << path << "cannot be read:" << error;
    return catalog;
}

} // namespace quelt::texts
