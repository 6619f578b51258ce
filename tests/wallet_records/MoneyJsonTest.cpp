// Stored money values: the fixed-point, currency and money JSON forms, the
// currency keys of earlier versions, rescaling on read, and the display
// format of amounts by their currency's pattern.
#include <MoneyJson.h>

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <random>

namespace quelt::kestrom {
namespace {

// Checks that a money amount keeps its exact value from stored JSON to a Money and on to the text
// shown. JSON goes through fromJsonImproved, or through readStoredMoney where older currency keys
// may occur, and gives a Money counted in its currency's own decimal digits; formatImproved then
// turns that into text by the currency's pattern. Amounts travel as decimal strings, so values
// wider than 64 bits are tested too. Hand-picked tables pin the edge cases, and the last test
// sends generated rows along the same path and compares them with Python's answers.
QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // An EXPECT does not stop the helper: on a syntax error the test is marked failed and an empty
    // object is returned.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// The pattern gets one optional place per decimal digit, so formatting never has to round and
// trailing zeros are dropped: 9 digits give "0.#########". With 0 digits the pattern is "0.", and
// the amount is expected without a point.
Currency tokenCurrency(const QString &code, int digits)
{
    Currency currency = Currency::withDecimals(code, digits);
    currency.pattern = QStringLiteral("0.") + QString(digits, QLatin1Char('#'));
    return currency;
}

// Each run of digit marks in a pattern is filled with the whole amount, rounded to that run's
// places, so "S0.00 (0.0) S" shows 150 cents as "$1.50 (1.5) $". A '#' in the fraction lets
// trailing zeros go, even those under a '0': 1000 at 2 digits with "0.00##" is "10", while "S0.00"
// keeps "$1.50".
TEST(MoneyJsonTest, FormatImprovedFollowsThePatternRuns)
{
    struct Case {
        const char *units;
        int digits;
        const char *pattern;
        const char *symbol;
        const char *shown;
    };
    // The last rows cover rounding. 125 at 3 digits is 0.125 and becomes 0.13; -4 is -0.004, which
    // rounds to zero and must lose its minus sign. 995 carries into the whole part as 1.00, and
    // its symbol "S" is also the pattern's symbol mark, so inserted text must not be replaced
    // again.
    for (const Case &c : {
             Case{"1500000000", 9, "0.#########", "EVER", "1.5"},
             Case{"100000000000", 9, "0.#########", "EVER", "100"},
             Case{"0", 9, "0.#########", "EVER", "0"},
             Case{"1", 9, "0.#########", "EVER", "0.000000001"},
             Case{"-1500000000", 9, "0.#########", "EVER", "-1.5"},
             Case{"150", 2, "S0.00", "$", "$1.50"},
             Case{"123456789", 2, "S#,##0.00", "$", "$1,234,567.89"},
             Case{"100", 2, "#,##0.##", "$", "1"},
             Case{"10", 2, "0.0#", "$", "0.1"},
             Case{"1000", 2, "0.00##", "$", "10"},
             Case{"42", 0, "0 S", "EVER", "42 EVER"},
             Case{"150", 2, "S0.00 (0.0) S", "$", "$1.50 (1.5) $"},
             Case{"125", 3, "0.##", "", "0.13"},
             Case{"-125", 3, "0.##", "", "-0.13"},
             Case{"-4", 3, "0.##", "", "0"},
             Case{"995", 3, "S0.00", "S", "S1.00"},
             Case{"1000000000000000000000000000000", 18, "0.##", "", "1000000000000"},
         }) {
        SCOPED_TRACE(std::string(c.units) + " / " + c.pattern);
        // The pattern and symbol are set after withDecimals so that the row's values replace
        // whatever it filled in.
        Currency currency = Currency::withDecimals(QStringLiteral("X"), c.digits);
        currency.pattern = QString::fromLatin1(c.pattern);
        currency.symbol = QString::fromLatin1(c.symbol);
        EXPECT_EQ(formatImproved(Money(MinorUnits(c.units), currency)), QString::fromLatin1(c.shown));
    }
}

TEST(MoneyJsonTest, MoneyRoundTripsAndReadsDefaults)
{
    // The fields set below differ from the usual defaults, so one that is not written or not read
    // back shows up as a difference instead of being hidden by a fallback.
    Currency currency = tokenCurrency(QStringLiteral("USDT"), 6);
    currency.symbol = QStringLiteral("₮");
    currency.groupSeparator = QStringLiteral(" ");
    currency.decimalSeparator = QStringLiteral(",");
    currency.country = QStringLiteral("Nowhere");
    currency.unit = QStringLiteral("cent");
    currency.name = QStringLiteral("Tether");
    // Thirty digits fit neither a 64-bit integer nor a JSON double exactly, so the amount survives
    // only if it stays a string all the way.
    const Money money(MinorUnits("-123456789012345678901234567890"), currency);
    const QJsonObject json = MoneyFixer::toJsonImproved(money);
    EXPECT_EQ(json[QStringLiteral("amount")][QStringLiteral("minorUnits")].toString(),
              QStringLiteral("-123456789012345678901234567890"));
    // The scale written is the currency's digit count, so reading the record back needs no
    // rescaling.
    EXPECT_EQ(json[QStringLiteral("amount")][QStringLiteral("scale")].toInt(), 6);
    const Money back = MoneyFixer::fromJsonImproved(json);
    EXPECT_EQ(back, money);
    EXPECT_EQ(back.currency(), currency);

    // Only the required keys: the rest falls back.
    const Money minimal = MoneyFixer::fromJsonImproved(
        parseObject(R"({"amount": {"minorUnits": "150"}, "currency": {"isoCode": "USD", "decimalDigits": 2}})"));
    EXPECT_EQ(minimal.minorUnits(), MinorUnits(150)); // scale 2 by default
    EXPECT_EQ(minimal.currency().symbol, QStringLiteral("$"));
    EXPECT_EQ(minimal.currency().pattern, QStringLiteral("S0.00"));
    EXPECT_EQ(minimal.currency().groupSeparator, QStringLiteral(","));
    EXPECT_EQ(minimal.currency().decimalSeparator, QStringLiteral("."));
    EXPECT_EQ(minimal.currency().country, QString());
    EXPECT_EQ(formatImproved(minimal), QStringLiteral("$1.50"));
}

// Reading multiplies or divides by a power of ten until the amount has the currency's digits. 15
// at scale 1 is 1.5, which is 1500 at 3 digits. 1235 at scale 3 is 123.5 hundredths and gives 124,
// and -1235 gives -124; rounding ties upward instead would give -123.
TEST(MoneyJsonTest, ReadingRescalesTheAmountToTheCurrencyHalfAwayFromZero)
{
    struct Case {
        const char *minorUnits;
        int scale;
        int currencyDigits;
        const char *expected;
    };
    // The rows cover widening, equal scales, ties and non-ties of both signs, and amounts below
    // one unit: 0.5 becomes 1 but 0.4 becomes 0. The last row adds 18 zeros to a single unit.
    for (const Case &c : {Case{"15", 1, 3, "1500"}, Case{"1234", 2, 2, "1234"}, Case{"1235", 3, 2, "124"},
                          Case{"-1235", 3, 2, "-124"}, Case{"1234", 3, 2, "123"}, Case{"-1234", 3, 2, "-123"},
                          Case{"5", 1, 0, "1"}, Case{"-5", 1, 0, "-1"}, Case{"4", 1, 0, "0"},
                          Case{"1", 0, 18, "1000000000000000000"}}) {
        SCOPED_TRACE(std::string(c.minorUnits) + " at " + std::to_string(c.scale));
        QJsonObject json{
            {QStringLiteral("amount"), QJsonObject{{QStringLiteral("minorUnits"), QString::fromLatin1(c.minorUnits)},
                                                   {QStringLiteral("scale"), c.scale}}},
            {QStringLiteral("currency"), QJsonObject{{QStringLiteral("isoCode"), QStringLiteral("T")},
                                                     {QStringLiteral("decimalDigits"), c.currencyDigits}}},
        };
        EXPECT_EQ(MoneyFixer::fromJsonImproved(json).minorUnits(), MinorUnits(c.expected));
    }
}

TEST(MoneyJsonTest, LegacyCurrencyKeysReadLikeTheCurrentOnes)
{
    // The two records differ only in the names of two currency keys, isoCode and decimalDigits
    // against code and scale, so the results must be equal in every respect.
    const Money current = readStoredMoney(parseObject(
        R"({"amount": {"minorUnits": "1500000000", "scale": 9},
            "currency": {"isoCode": "EVER", "decimalDigits": 9, "symbol": "EVER", "pattern": "0.#########"}})"));
    const Money legacy = readStoredMoney(parseObject(
        R"({"amount": {"minorUnits": "1500000000", "scale": 9},
            "currency": {"code": "EVER", "scale": 9, "symbol": "EVER", "pattern": "0.#########"}})"));
    EXPECT_EQ(legacy.currency(), current.currency());
    EXPECT_EQ(legacy, current);
    EXPECT_EQ(formatImproved(legacy), QStringLiteral("1.5"));

    // Without "code" the symbol names the currency; without "scale" it has
    // no decimal digits, and the amount is rounded to whole units.
    const Money bySymbol = readStoredMoney(
        parseObject(R"({"amount": {"minorUnits": "250", "scale": 2}, "currency": {"symbol": "Q"}})"));
    EXPECT_EQ(bySymbol.currency().code, QStringLiteral("Q"));
    EXPECT_EQ(bySymbol.currency().decimalDigits, 0);
    // 250 at scale 2 is 2.5, and with no decimal digits the tie goes away from zero to 3.
    EXPECT_EQ(bySymbol.minorUnits(), MinorUnits(3));

    // Current keys win over legacy ones, and the legacy ones are dropped.
    const QJsonObject both = normalizeLegacyMoney(parseObject(
        R"({"currency": {"isoCode": "NEW", "code": "OLD", "decimalDigits": 3, "scale": 9}})"));
    // The record has no amount at all: normalizing only renames keys and leaves it to the later
    // read to demand what is required.
    const QJsonObject currency = both[QStringLiteral("currency")].toObject();
    EXPECT_EQ(currency[QStringLiteral("isoCode")].toString(), QStringLiteral("NEW"));
    EXPECT_EQ(currency[QStringLiteral("decimalDigits")].toInt(), 3);
    EXPECT_FALSE(currency.contains(QStringLiteral("code")));
    EXPECT_FALSE(currency.contains(QStringLiteral("scale")));
}

// The error text must name the offending key, so that a bad record can be traced to its field.
TEST(MoneyJsonTest, UnreadableRecordsFailWithTheirKey)
{
    struct Case {
        const char *json;
        const char *key;
    };
    // Each row breaks one thing: a missing key, a number that is not whole, trailing letters, a
    // scale that is negative or far too large, or a value of the wrong JSON type. The row without
    // isoCode has neither "code" nor "symbol", so the fallbacks for older records cannot fill it
    // in.
    for (const Case &c : {
             Case{R"({"amount": {"scale": 2}, "currency": {"isoCode": "X", "decimalDigits": 2}})", "minorUnits"},
             Case{R"({"amount": {"minorUnits": "1.5"}, "currency": {"isoCode": "X", "decimalDigits": 2}})",
                  "minorUnits"},
             Case{R"({"amount": {"minorUnits": "12abc"}, "currency": {"isoCode": "X", "decimalDigits": 2}})",
                  "minorUnits"},
             Case{R"({"amount": {"minorUnits": "1", "scale": -1}, "currency": {"isoCode": "X", "decimalDigits": 2}})",
                  "scale"},
             Case{R"({"amount": {"minorUnits": "1", "scale": 1e9}, "currency": {"isoCode": "X", "decimalDigits": 2}})",
                  "scale"},
             Case{R"({"amount": {"minorUnits": "1"}, "currency": {"decimalDigits": 2}})", "isoCode"},
             Case{R"({"amount": {"minorUnits": "1"}, "currency": {"isoCode": "X", "decimalDigits": "2"}})",
                  "decimalDigits"},
             Case{R"({"amount": {"minorUnits": "1"}, "currency": {"isoCode": "X", "decimalDigits": 2, "symbol": 5}})",
                  "symbol"},
             Case{R"({"amount": {"minorUnits": "1"}})", "currency"},
             Case{R"({"amount": "1", "currency": {"isoCode": "X", "decimalDigits": 2}})", "amount"},
         }) {
        SCOPED_TRACE(c.json);
        // A try block is used instead of EXPECT_THROW because the message is examined too. Any
        // other exception type leaves the block and fails the test.
        try {
            readStoredMoney(parseObject(c.json));
            ADD_FAILURE() << "read";
        } catch (const RecordFormatError &error) {
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
    }
}

// Python's decimal module (ROUND_HALF_UP rounds ties away from zero) is the
// independent judge of rescaling and of the digits formatImproved shows.
TEST(MoneyJsonTest, PythonDecimalAgreesWithRescalingAndFormatting)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The fixed seed gives the same rows on each run, so a failing row can be reproduced.
    std::mt19937_64 random(20261218);
    struct Row {
        QString units;
        int scale;
        int digits;
    };
    std::vector<Row> rows;
    QByteArray input;
    for (int i = 0; i < 400; ++i) {
        // The index picks the features, and they combine: row 15 is wide, ends in 5 and is
        // negative. An added 5 makes a tie when exactly one digit is dropped, that is when the
        // scale is one more than the currency's digits.
        std::string units = std::to_string(random() % 1000000007ULL);
        if (i % 3 == 0)
            units += std::to_string(random()); // beyond 64 bits
        if (i % 5 == 0)
            units += "5"; // ties
        if (i % 2 == 1)
            units.insert(0, "-");
        // Braces evaluate their elements from left to right, so scale and digits take their random
        // draws in a fixed order.
        rows.push_back({QString::fromStdString(units), int(random() % 20), int(random() % 20)});
        input += rows.back().units.toLatin1() + ' ' + QByteArray::number(rows.back().scale) + ' ' +
                 QByteArray::number(rows.back().digits) + '\n';
    }
    QProcess process;
    // The script answers each "units scale digits" line with the rescaled units and the shown
    // text: "-1235 3 2" gives "-124 -1.24". The precision of 200 leaves room for the widest rows,
    // which the default of 28 digits would refuse. Zeros are stripped only after a point, so 100
    // stays 100, and a negative zero is printed as 0.
    process.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 200
for line in sys.stdin:
    units, scale, digits = line.split()
    value = Decimal(units).scaleb(-int(scale))
    q = value.quantize(Decimal(1).scaleb(-int(digits)), rounding=ROUND_HALF_UP)
    minor = int(q.scaleb(int(digits)))
    shown = format(q, 'f')
    if '.' in shown:
        shown = shown.rstrip('0').rstrip('.')
    if shown.strip('-0.') == '':
        shown = '0'
    print(minor, shown)
)")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(input);
    // The script reads until its input ends, so without this close it would never exit and the
    // wait below would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    // Trimming removes the final newline, which would otherwise split off an empty extra line and
    // break the count.
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(rows.size())) << process.readAllStandardError().toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.units.toStdString() + " scale " + std::to_string(row.scale) + " to " +
                     std::to_string(row.digits));
        const QList<QByteArray> fields = lines[qsizetype(i)].split(' ');
        // Stops the test before the two fields are indexed if the line has another shape.
        ASSERT_EQ(fields.size(), 2);
        const QJsonObject json{
            {QStringLiteral("amount"),
             QJsonObject{{QStringLiteral("minorUnits"), row.units}, {QStringLiteral("scale"), row.scale}}},
            {QStringLiteral("currency"), CurrencyFixer::toJsonImproved(tokenCurrency(QStringLiteral("T"), row.digits))},
        };
        const Money money = MoneyFixer::fromJsonImproved(json);
        EXPECT_EQ(money.minorUnits(), MinorUnits(fields[0].toStdString()));
        EXPECT_EQ(formatImproved(money), QString::fromLatin1(fields[1]));
    }
}

} // namespace
} // namespace quelt::kestrom
