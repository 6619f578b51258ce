#pragma once

#include "MessageLookup.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quelt::texts {

// Catalogs travel as compact JSON data, written at build time by the catalog
// generator and read once per language:
//     {"locale": "de", "messages": [entry, ...]}
// An entry is ["t", key, argument count, form] for a text, or
// ["p", key, before, [zero, one, few, many, other], after] for a plural
// message, where a missing plural form is null. A form is a list of pieces:
// a string is fixed text, a number an argument's position, {"@": name} a text
// setting.

// The catalog held in the data, or nothing (with the reason in `error`) when
// the data is not such a catalog.
std::shared_ptr<const MessageLookup> parseCatalog(const QByteArray &data, QString *error = nullptr);

// The catalog in a resource file; nothing, with a critical log line, when the
// file is missing or its data is not a catalog.
std::shared_ptr<const MessageLookup> readCatalogResource(const QString &path);

} // namespace quelt::texts
