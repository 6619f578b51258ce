#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace quelt {

// The one place that decides what a secret looks like in text on its way to a
// log. Callers redact what they know is secret (Redaction::secret) and the log
// sink scrubs every record as a safety net (Redaction::scrub), so an access
// token in a URL or a password in a JSON body is masked even when a caller
// forgot.
class Redaction {
public:
    static inline const QString mask = QStringLiteral("<redacted>");

    // Stands in for a value that must never be shown (tokens, passwords, seed
    // phrases, recovery keys, decrypted message bodies).
    static QString secret(const QString &value);

    // Masks known secret shapes inside free text, in one pass:
    // - the value of a sensitive name written as a key in any of the usual
    //   forms: "name": "…", 'name': '…', name=…, name: …, escaped JSON inside
    //   JSON, and Qt's print of maps (("name", QVariant(QString, "…")));
    //   a list value (a seed as an array of words) is masked whole; an
    //   object value is looked at field by field (a "key", the "ciphertext"
    //   of an "encrypted" secret);
    // - bearer tokens and Matrix access and refresh tokens;
    // - 64 or more hex digits (a private key or seed);
    // - Matrix recovery keys, grouped by blanks or not;
    // - runs of twelve or more BIP-39 words, bare, quoted or listed;
    // - lists of sixteen or more byte values;
    // - the body of an armored block ("-----BEGIN … -----", a key export),
    //   up to its end line or, cut off, to the end of the text.
    static QString scrub(const QString &text);

    // scrub() for a text that may be huge: at most `limit` characters of it
    // are kept, the cut is marked, and a secret the cut went through is left
    // out rather than half shown.
    static QString scrubBounded(const QString &text, qsizetype limit);

    // A copy of the object with sensitive fields replaced by the mask, at any
    // depth.
    static QJsonObject redactJson(const QJsonObject &object);

    // The URL with the values of sensitive query parameters masked.
    static QUrl redactUrl(const QUrl &url);

    // True for field and parameter names that carry secrets.
    static bool isSensitiveName(const QString &name);
};

} // namespace quelt
