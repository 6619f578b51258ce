#include "Redaction.h"

#include <Bip39.h>

#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt {

namespace {

// ---------------------------------------------------------------------------
// Character classes (ASCII only: secrets in these shapes never use others),
// looked up in one table: the scanner asks for every character of every
// record.

enum CharClass : std::uint16_t {
    Letter = 1 << 0,
    Digit = 1 << 1,
    Underscore = 1 << 2,
    DotDash = 1 << 3,
    Hex = 1 << 4,
    Base58 = 1 << 5,
    Blank = 1 << 6,
    LineEnd = 1 << 7,
    Quote = 1 << 8,
    Comma = 1 << 9,
    Backslash = 1 << 10,
};

constexpr std::array<std::uint16_t, 128> makeClasses()
{
    std::array<std::uint16_t, 128> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] |= Letter | Base58 | (c <= 'f' ? Hex : 0);
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] |= Letter | Base58 | (c <= 'F' ? Hex : 0);
    for (int c = '0'; c <= '9'; ++c)
        table[c] |= Digit | Hex | (c != '0' ? Base58 : 0);
    table['I'] &= ~Base58;
    table['O'] &= ~Base58;
    table['l'] &= ~Base58;
    table['_'] |= Underscore;
    table['.'] |= DotDash;
    table['-'] |= DotDash;
    table[' '] |= Blank;
    table['\t'] |= Blank;
    table['\r'] |= LineEnd;
    table['\n'] |= LineEnd;
    table['"'] |= Quote;
    table['\''] |= Quote;
    table[','] |= Comma;
    table['\\'] |= Backslash;
    return table;
}

constexpr std::array<std::uint16_t, 128> kClasses = makeClasses();

inline bool is(char16_t c, unsigned classes) { return c < 128 && (kClasses[c] & classes) != 0; }
inline bool isLetter(char16_t c) { return is(c, Letter); }
inline bool isDigit(char16_t c) { return is(c, Digit); }
inline bool isWordChar(char16_t c) { return is(c, Letter | Digit | Underscore); }
// Names of fields and parameters, and the tokens the scanner looks at.
inline bool isTokenChar(char16_t c) { return is(c, Letter | Digit | Underscore | DotDash); }
inline bool isHex(char16_t c) { return is(c, Hex); }
inline bool isBase58(char16_t c) { return is(c, Base58); }
inline bool isBlank(char16_t c) { return is(c, Blank); }
inline bool isSpace(char16_t c) { return is(c, Blank | LineEnd); }
// What may stand between the words of a phrase written as text, as a JSON
// array or as Qt's print of a string list.
inline bool isPhraseGap(char16_t c) { return is(c, Blank | LineEnd | Quote | Comma | Backslash); }

// ---------------------------------------------------------------------------
// Sensitive names. A name is compared in a normal form: lower-case letters
// and digits only, so "access_token", "accessToken" and "Access-Token" agree.

constexpr std::string_view kExactNames[] = {
    "token", "seed", "phrase", "words", "body", "formattedbody", "authorization", "pin", "private",
    // A key as secret storage and key exports carry it, and what it is
    // sealed into (Olm and Megolm bodies, secret storage, key backup).
    "key", "ciphertext",
};
// A name that contains one of these is sensitive whatever surrounds it
// ("client_secret", "id_access_token", "olm_pickle", "new_password" …).
constexpr std::string_view kNameParts[] = {
    "password",   "passwd",     "passphrase",  "secret",      "pickle",        "mnemonic",
    "privatekey", "privkey",    "accesstoken", "refreshtoken", "logintoken",   "recoverykey",
    "seedphrase", "sessionkey", "backupkey",   "decryptionkey", "masterkey",   "signingkeyseed",
    "selfsigning", "usersigning", "ssss", "crosssigning", "megolmbackup", "apikey",
    "recoverycode",
};

// Fills `out` with the normal form; false when the name cannot be one of ours.
bool normaliseName(const char16_t *p, qsizetype size, std::array<char, 64> &out, std::size_t &length)
{
    length = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = p[i];
        if (c == u'_' || c == u'-' || c == u'.')
            continue;
        if (!isLetter(c) && !isDigit(c))
            return false;
        if (length == out.size())
            return false;
        out[length++] = char(isLetter(c) ? (c | 0x20) : c);
    }
    return length > 0;
}

bool isSensitive(const char16_t *p, qsizetype size)
{
    std::array<char, 64> buffer;
    std::size_t length = 0;
    if (!normaliseName(p, size, buffer, length))
        return false;
    const std::string_view name(buffer.data(), length);
    for (std::string_view exact : kExactNames)
        if (name == exact)
            return true;
    // Parts grouped by their first letter, so each position of the name is
    // compared with a handful of them at most.
    static const auto byFirst = [] {
        std::array<std::vector<std::string_view>, 26> table;
        for (std::string_view part : kNameParts)
            table[std::size_t(part.front() - 'a')].push_back(part);
        return table;
    }();
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (c < 'a' || c > 'z')
            continue;
        for (std::string_view part : byFirst[std::size_t(c - 'a')])
            if (name.substr(i).starts_with(part))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The BIP-39 English words as a small open-addressing table of packed words
// (five bits a letter, three to eight letters), so checking a word costs a
// multiplication and a probe or two.

class WordTable {
public:
    WordTable()
    {
        for (std::string_view word : crypto::Bip39::wordList()) {
            std::u16string wide(word.begin(), word.end());
            insert(pack(wide.data(), qsizetype(wide.size())));
        }
    }

    static std::uint64_t pack(const char16_t *p, qsizetype size)
    {
        if (size < 3 || size > 8)
            return 0;
        std::uint64_t key = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (!isLetter(p[i]))
                return 0;
            key = (key << 5) | std::uint64_t((p[i] | 0x20) - u'a' + 1);
        }
        return key;
    }

    bool contains(std::uint64_t key) const
    {
        if (!key)
            return false;
        for (std::size_t slot = indexOf(key);; slot = (slot + 1) & kMask) {
            if (m_slots[slot] == key)
                return true;
            if (m_slots[slot] == 0)
                return false;
        }
    }

private:
    static constexpr std::size_t kBits = 13;
    static constexpr std::size_t kMask = (std::size_t(1) << kBits) - 1;
    static std::size_t indexOf(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)); }

    void insert(std::uint64_t key)
    {
        std::size_t slot = indexOf(key);
        while (m_slots[slot] != 0 && m_slots[slot] != key)
            slot = (slot + 1) & kMask;
        m_slots[slot] = key;
    }

    std::array<std::uint64_t, std::size_t(1) << kBits> m_slots{};
};

const WordTable &words()
{
    static const WordTable table;
    return table;
}

// A Matrix recovery key is 35 bytes in base58, 48 characters beginning with
// "Es", usually shown in groups of four.
constexpr qsizetype kRecoveryKeyLength = 48;
// A private key or seed written in hex: 32 bytes or more.
constexpr qsizetype kMinHexSecret = 64;
// A phrase of the 12 to 24 words a wallet or a key backup shows.
constexpr int kMinPhraseWords = 12;
// A seed or key printed as a list of byte values.
constexpr int kMinSeedBytes = 16;

// ---------------------------------------------------------------------------
// One left-to-right pass that collects the spans to mask.

class Scanner {
public:
    explicit Scanner(QStringView text) : s(text.utf16()), n(text.size()), m_words(words()) {}

    std::vector<std::pair<qsizetype, qsizetype>> run()
    {
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = s[i];
            if (c == u'-') {
                if (const qsizetype end = armoredBlock(i)) {
                    endPhrase();
                    i = end;
                    continue;
                }
            }
            if (isTokenChar(c)) {
                i = token(i);
                continue;
            }
            if (c == u'[' || c == u'(') {
                if (const qsizetype close = byteListEnd(i)) {
                    endPhrase();
                    mask(i + 1, close);
                    i = close + 1;
                    continue;
                }
            }
            if (!isPhraseGap(c))
                endPhrase();
            ++i;
        }
        endPhrase();
        return std::move(m_spans);
    }

private:
    // Spans stay sorted and disjoint; a phrase is only known as one once it
    // has ended, after spans inside or after it may have been added.
    void mask(qsizetype begin, qsizetype end)
    {
        if (end <= begin)
            return;
        if (m_spans.empty() || begin > m_spans.back().second) {
            m_spans.emplace_back(begin, end);
            return;
        }
        auto it = std::upper_bound(m_spans.begin(), m_spans.end(), begin,
                                   [](qsizetype value, const auto &span) { return value < span.first; });
        if (it != m_spans.begin() && std::prev(it)->second >= begin) {
            --it;
            it->second = std::max(it->second, end);
        } else {
            it = m_spans.insert(it, {begin, end});
        }
        while (std::next(it) != m_spans.end() && std::next(it)->first <= it->second) {
            it->second = std::max(it->second, std::next(it)->second);
            m_spans.erase(std::next(it));
        }
    }

    void endPhrase()
    {
        if (m_phraseWords >= kMinPhraseWords)
            mask(m_phraseBegin, m_phraseEnd);
        m_phraseWords = 0;
    }

    bool startsWith(qsizetype at, std::u16string_view what) const
    {
        if (at + qsizetype(what.size()) > n)
            return false;
        for (std::size_t k = 0; k < what.size(); ++k)
            if ((s[at + qsizetype(k)] | 0x20) != (what[k] | 0x20))
                return false;
        return true;
    }

    // At "-----BEGIN <label>-----" (a key export, a private key): masks
    // everything up to the matching end line, or to the end of the text
    // when the block was cut off, and returns where scanning goes on;
    // otherwise 0. The label is any run of capitals and blanks.
    qsizetype armoredBlock(qsizetype b)
    {
        static constexpr std::u16string_view dashes = u"-----";
        static constexpr std::u16string_view begin = u"-----BEGIN ";
        if (!startsWith(b, begin))
            return 0;
        qsizetype k = b + qsizetype(begin.size());
        const qsizetype labelBegin = k;
        while (k < n && ((s[k] >= u'A' && s[k] <= u'Z') || isDigit(s[k]) || s[k] == u' '))
            ++k;
        if (k == labelBegin || !startsWith(k, dashes))
            return 0;
        const QStringView label(s + labelBegin, k - labelBegin);
        const qsizetype bodyBegin = k + qsizetype(dashes.size());
        const QStringView rest(s + bodyBegin, n - bodyBegin);
        const QString endLine = QStringLiteral("-----END ") + label.toString() + QStringLiteral("-----");
        const qsizetype found = rest.indexOf(endLine);
        if (found < 0) {
            mask(bodyBegin, n);
            return n;
        }
        mask(bodyBegin, bodyBegin + found);
        return bodyBegin + found + endLine.size();
    }

    // Handles the token at `b`; returns where scanning goes on.
    qsizetype token(qsizetype b)
    {
        qsizetype e = b;
        while (e < n && isTokenChar(s[e]))
            ++e;
        // A full stop or dash after a word ends a sentence, not the word.
        while (e > b + 1 && (s[e - 1] == u'.' || s[e - 1] == u'-'))
            --e;

        if (const qsizetype next = keyValue(b, e); next >= 0) {
            endPhrase();
            return next;
        }
        if (e - b == 6 && startsWith(b, u"bearer")) {
            qsizetype v = e;
            while (v < n && isBlank(s[v]))
                ++v;
            qsizetype end = v;
            while (end < n && (isWordChar(s[end]) || std::u16string_view(u".~+/=-").find(s[end]) != std::u16string_view::npos))
                ++end;
            if (end > v) {
                end = std::max(end, runningSecretEnd(v));
                endPhrase();
                mask(v, end);
                return end;
            }
        }
        if (e - b > 4 && s[b] == u's' && s[b + 1] == u'y' && (s[b + 2] == u't' || s[b + 2] == u'r') && s[b + 3] == u'_') {
            endPhrase();
            mask(b, e);
            return e;
        }
        if (isHexSecret(b, e)) {
            endPhrase();
            mask(b, e);
            return e;
        }
        if (qsizetype end = recoveryKeyEnd(b, e)) {
            // Groups that only look like the start of a key by chance may
            // run into a real one: a key that starts inside the match
            // widens it.
            for (qsizetype group = b + 5; e - b == 4 && group < end; group += 5)
                if (const qsizetype later = recoveryKeyEnd(group, group + 4))
                    end = std::max(end, later);
            endPhrase();
            mask(b, end);
            return end;
        }
        // The numbers of a numbered list of words ("1. draw 2. motion")
        // belong to the phrase they count.
        if (e - b <= 2 && isDigit(s[b]) && isDigit(s[e - 1]) && e < n && (s[e] == u'.' || s[e] == u')'))
            return e + 1;
        if (m_words.contains(WordTable::pack(s + b, e - b))) {
            if (m_phraseWords == 0)
                m_phraseBegin = b;
            m_phraseEnd = e;
            ++m_phraseWords;
        } else {
            endPhrase();
        }
        return e;
    }

    bool isHexSecret(qsizetype b, qsizetype e) const
    {
        qsizetype from = b;
        if (e - b > 2 && s[b] == u'0' && (s[b + 1] | 0x20) == u'x')
            from += 2;
        if (e - from < kMinHexSecret)
            return false;
        for (qsizetype k = from; k < e; ++k)
            if (!isHex(s[k]))
                return false;
        // "0:<hex>" is a raw wallet address, not a key.
        if (b >= 2 && s[b - 1] == u':' && isDigit(s[b - 2]))
            return false;
        return true;
    }

    // The end of a recovery key beginning at `b`, or 0.
    qsizetype recoveryKeyEnd(qsizetype b, qsizetype e) const
    {
        if (e - b < 2 || s[b] != u'E' || s[b + 1] != u's')
            return 0;
        for (qsizetype k = b; k < e; ++k)
            if (!isBase58(s[k]))
                return 0;
        qsizetype count = e - b;
        qsizetype end = e;
        // Written whole, or in groups of four after one blank (or tab) each.
        if (count != kRecoveryKeyLength && count != 4)
            return 0;
        while (count < kRecoveryKeyLength && end + 1 < n && isBlank(s[end]) && isBase58(s[end + 1])) {
            qsizetype k = end + 1;
            while (k < n && isBase58(s[k]))
                ++k;
            if (k - end - 1 != 4)
                return 0;
            count += 4;
            end = k;
        }
        if (count != kRecoveryKeyLength || (end < n && isWordChar(s[end])))
            return 0;
        return isRecoveryKey(b, end) ? end : 0;
    }

    // Decodes the base58 characters of [b, e) (blanks skipped) and checks
    // the two-byte prefix and the parity byte of a Matrix recovery key, so
    // that a run of ordinary words of the right length is never taken for
    // one.
    bool isRecoveryKey(qsizetype b, qsizetype e) const
    {
        static constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
        std::array<std::uint8_t, 35> bytes{};
        for (qsizetype k = b; k < e; ++k) {
            if (isBlank(s[k]))
                continue;
            const std::size_t digit = alphabet.find(char(s[k]));
            if (digit == std::string_view::npos)
                return false;
            unsigned carry = unsigned(digit);
            for (std::size_t i = bytes.size(); i-- > 0;) {
                carry += 58u * bytes[i];
                bytes[i] = std::uint8_t(carry & 0xff);
                carry >>= 8;
            }
            if (carry)
                return false;
        }
        std::uint8_t parity = 0;
        for (std::uint8_t byte : bytes)
            parity ^= byte;
        return bytes[0] == 0x8b && bytes[1] == 0x01 && parity == 0;
    }

    // When the token [b, e) is a sensitive name written as a key ("name":,
    // 'name':, name=, name:, or ("name", … in Qt's print of a map), masks its
    // value and returns where scanning goes on; otherwise -1.
    qsizetype keyValue(qsizetype b, qsizetype e)
    {
        qsizetype j = e;
        qsizetype quote = 0; // length of the quote around the name: 0, 1 or 2 (\")
        char16_t quoteChar = 0;
        if (b >= 1 && (s[b - 1] == u'"' || s[b - 1] == u'\'')) {
            quoteChar = s[b - 1];
            quote = (b >= 2 && s[b - 2] == u'\\') ? 2 : 1;
            if (quote == 2) {
                if (j + 1 >= n || s[j] != u'\\' || s[j + 1] != quoteChar)
                    return -1;
            } else if (j >= n || s[j] != quoteChar) {
                return -1;
            }
            j += quote;
        }
        while (j < n && isBlank(s[j]))
            ++j;
        if (j >= n)
            return -1;
        const char16_t separator = s[j];
        if (separator == u':') {
            if (j + 1 < n && s[j + 1] == u':')
                return -1; // a C++ scope, not a key
        } else if (separator == u',') {
            // Qt prints a map entry as ("name", value).
            const qsizetype open = b - quote - 1;
            if (quote != 1 || quoteChar != u'"' || open < 0 || s[open] != u'(')
                return -1;
        } else if (separator != u'=') {
            return -1;
        }
        if (!isSensitive(s + b, e - b))
            return -1;
        qsizetype v = j + 1;
        while (v < n && isBlank(s[v]))
            ++v;
        return maskValue(v, separator);
    }

    // The index of the bracket that closes the one at `open`, or n.
    qsizetype closing(qsizetype open) const
    {
        const char16_t o = s[open];
        const char16_t c = o == u'[' ? u']' : o == u'(' ? u')' : u'}';
        int depth = 0;
        for (qsizetype k = open; k < n; ++k) {
            const char16_t ch = s[k];
            if (ch == u'"') {
                ++k;
                while (k < n && s[k] != u'"')
                    k += s[k] == u'\\' ? 2 : 1;
            } else if (ch == o) {
                ++depth;
            } else if (ch == c && --depth == 0) {
                return k;
            }
        }
        return n;
    }

    qsizetype quotedEnd(qsizetype from, char16_t quoteChar, bool escaped) const
    {
        for (qsizetype k = from; k < n; ++k) {
            if (escaped) {
                if (s[k] == u'\\' && k + 1 < n && s[k + 1] == quoteChar)
                    return k;
                continue;
            }
            if (s[k] == u'\\')
                ++k;
            else if (s[k] == quoteChar)
                return k;
        }
        return n;
    }

    qsizetype maskValue(qsizetype v, char16_t separator)
    {
        if (v >= n)
            return n;
        const char16_t c = s[v];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = quotedEnd(v + 1, c, false);
            mask(v + 1, end);
            return std::min(end + 1, n);
        }
        if (c == u'\\' && v + 1 < n && (s[v + 1] == u'"' || s[v + 1] == u'\'')) {
            const qsizetype end = quotedEnd(v + 2, s[v + 1], true);
            mask(v + 2, end);
            return std::min(end + 2, n);
        }
        if (c == u'[' || c == u'(') {
            const qsizetype end = closing(v);
            mask(v + 1, end);
            return std::min(end + 1, n);
        }
        if (c == u'{')
            return v; // an object: its own fields are looked at one by one
        if (startsWith(v, u"null") && (v + 4 >= n || !isWordChar(s[v + 4])))
            return v + 4;
        // A printed value such as QVariant(QString, "…") or QList("…", "…").
        qsizetype k = v;
        while (k < n && isWordChar(s[k]))
            ++k;
        if (k > v && k < n && s[k] == u'(') {
            const qsizetype end = closing(k);
            mask(k + 1, end);
            return std::min(end + 1, n);
        }
        // A bare value: up to the end of a parameter after "=", up to the
        // end of the line or the field after ":".
        const std::u16string_view stops = separator == u'=' ? std::u16string_view(u" \t\r\n&#\"';,)]}<")
                                                            : std::u16string_view(u"\r\n\"';,)]}&");
        k = v;
        while (k < n && stops.find(s[k]) == std::u16string_view::npos)
            ++k;
        k = std::max(k, runningSecretEnd(v));
        mask(v, k);
        return k;
    }

    // A value that begins at `v` with a recovery key or a phrase goes on
    // past blanks: the end of that run, or `v` when it is neither.
    qsizetype runningSecretEnd(qsizetype v) const
    {
        qsizetype first = v;
        while (first < n && isTokenChar(s[first]))
            ++first;
        if (const qsizetype end = recoveryKeyEnd(v, first))
            return end;
        if (!m_words.contains(WordTable::pack(s + v, first - v)))
            return v;
        qsizetype end = first;
        while (true) {
            qsizetype next = end;
            while (next < n && isSpace(s[next]))
                ++next;
            qsizetype wordEnd = next;
            while (wordEnd < n && isLetter(s[wordEnd]))
                ++wordEnd;
            if (next == end || wordEnd == next || (wordEnd < n && isWordChar(s[wordEnd]))
                || !m_words.contains(WordTable::pack(s + next, wordEnd - next)))
                return end;
            end = wordEnd;
        }
    }

    // At '[' or '(' (Qt prints lists in parentheses): the index of the
    // matching bracket when the list holds only byte values and enough of
    // them to be a key or seed; otherwise 0.
    qsizetype byteListEnd(qsizetype open) const
    {
        const char16_t closer = s[open] == u'(' ? u')' : u']';
        int count = 0;
        qsizetype k = open + 1;
        while (k < n) {
            while (k < n && isSpace(s[k]))
                ++k;
            int value = 0;
            int digits = 0;
            while (k < n && isDigit(s[k]) && digits < 4) {
                value = value * 10 + (s[k] - u'0');
                ++digits;
                ++k;
            }
            if (digits == 0 || digits > 3 || value > 255)
                return 0;
            ++count;
            while (k < n && isSpace(s[k]))
                ++k;
            if (k < n && s[k] == u',') {
                ++k;
                continue;
            }
            if (k < n && s[k] == closer)
                return count >= kMinSeedBytes ? k : 0;
            return 0;
        }
        return 0;
    }

    const char16_t *s;
    qsizetype n;
    const WordTable &m_words;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans;
    qsizetype m_phraseBegin = 0;
    qsizetype m_phraseEnd = 0;
    int m_phraseWords = 0;
};

QJsonValue redactValue(const QJsonValue &value)
{
    if (value.isObject())
        return Redaction::redactJson(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(redactValue(item));
        return out;
    }
    return value;
}

} // namespace

bool Redaction::isSensitiveName(const QString &name) { return isSensitive(QStringView(name).utf16(), name.size()); }

QString Redaction::secret(const QString &value)
{
    Q_UNUSED(value);
    return mask;
}

QString Redaction::scrub(const QString &text)
{
    const auto spans = Scanner(text).run();
    if (spans.empty())
        return text;
    QString out;
    out.reserve(text.size() + qsizetype(spans.size()) * mask.size());
    qsizetype at = 0;
    for (const auto &[begin, end] : spans) {
        out.append(QStringView(text).mid(at, begin - at));
        out.append(mask);
        at = end;
    }
    out.append(QStringView(text).mid(at));
    return out;
}

QString Redaction::scrubBounded(const QString &text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 0);
    if (text.size() <= limit)
        return scrub(text);
    // Cut first so that a huge text costs no more than a long one, then drop
    // the word the cut went through: a secret cut in half is still a secret,
    // and half of one no longer has the shape the scrubber knows.
    qsizetype cut = limit;
    while (cut > 0 && isTokenChar(text.at(cut - 1).unicode()) && isTokenChar(text.at(cut).unicode()))
        --cut;
    // Words of a phrase, or groups of a recovery key, just before the cut
    // would be too few to be known as such: they go too.
    const char16_t *p = QStringView(text).utf16();
    while (cut > 0) {
        qsizetype end = cut;
        while (end > 0 && isPhraseGap(p[end - 1]))
            --end;
        qsizetype begin = end;
        while (begin > 0 && isTokenChar(p[begin - 1]))
            --begin;
        if (begin == end)
            break;
        bool group = end - begin <= 4;
        for (qsizetype k = begin; group && k < end; ++k)
            group = isBase58(p[k]);
        if (!group && !words().contains(WordTable::pack(p + begin, end - begin)))
            break;
        cut = begin;
    }
    QString head = scrub(text.left(cut));
    // Masks are longer than many values they stand for: the bound holds
    // after them too.
    if (head.size() > limit)
        head.truncate(limit);
    head += QStringLiteral(" … [cut: %1 characters in all]").arg(text.size());
    return head;
}

QJsonObject Redaction::redactJson(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSensitiveName(it.key()) && !it.value().isNull())
            out.insert(it.key(), mask);
        else
            out.insert(it.key(), redactValue(it.value()));
    }
    return out;
}

QUrl Redaction::redactUrl(const QUrl &url)
{
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    auto items = query.queryItems(QUrl::FullyEncoded);
    for (auto &item : items) {
        if (isSensitiveName(QUrl::fromPercentEncoding(item.first.toUtf8())))
            item.second = mask;
    }
    QUrlQuery redacted;
    redacted.setQueryItems(items);
    QUrl out = url;
    out.setQuery(redacted);
    return out;
}

} // namespace quelt
