// The readers of page JSON and the notification call texts: any text a page
// sends as a record (states, transactions, function calls, ABI structures,
// encrypted records, limits, numbers) must be read or refused with a clean
// error, and any payload must become one line of script whose string
// literal holds the payload's JSON text.
//
// Input: one control byte choosing the reader, then JSON text.
#include <browser/PageNotifications.h>
#include <browser/PageRecords.h>

#include <QJsonDocument>

#include <cstdlib>

using namespace quelt;
using namespace quelt::kestrom;

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

void read(std::uint8_t which, const QJsonObject &params)
{
    switch (which % 10) {
    case 0:
        (void)page::optionalFullContractState(params, "state");
        break;
    case 1:
        (void)page::transaction(params, "transaction");
        break;
    case 2:
        (void)page::functionCall(params.value(QStringLiteral("call")), "call");
        break;
    case 3:
        (void)page::abiParams(params, "structure");
        break;
    case 4:
        (void)page::encryptedData(params, "encryptedData");
        break;
    case 5: {
        const std::uint32_t limit = page::rowLimit(params);
        check(limit >= 1 && limit <= page::kMaxRows);
        break;
    }
    case 6:
        (void)page::optionalInteger(params, "n", -128, 127);
        break;
    case 7:
        (void)page::address(params, "address");
        break;
    case 8:
        (void)page::objectOrEmpty(params, "params");
        break;
    default:
        (void)page::optionalText(params, "text");
        (void)page::optionalBool(params, "flag");
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject params = document.object();
    try {
        read(data[0], params);
    } catch (const ProviderError &) {
    }
    // The page's values back and forth, and as a payload.
    const walletcore::Json json = page::toCore(QJsonValue(params));
    check(page::toPage(json).isObject());
    const QString call = notifications::callText(QStringLiteral("networkChanged"), json);
    check(call.startsWith(QStringLiteral("window.__providerNotifications.networkChanged(\"")));
    check(call.endsWith(QStringLiteral("\")")));
    check(!call.contains(QLatin1Char('\n')) && !call.contains(QChar(0x2028)) && !call.contains(QChar(0x2029)));
    const walletcore::Json literal = walletcore::Json::parse(call.mid(46, call.size() - 47).toStdString());
    check(literal.is_string() && walletcore::Json::parse(literal.get<std::string>()) == json);
    return 0;
}
