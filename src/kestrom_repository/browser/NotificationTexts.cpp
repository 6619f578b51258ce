// The call texts and the payloads of the page notifications, apart from
// the listener so that they stand on the page records alone.

#include "PageNotifications.h"

#include "PageRecords.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcTexts, "quelt.wallet.browser.notifications")

void replaceAll(std::string &text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
// The text as a JSON string literal, which is also a script string
// literal: quotes, backslashes and control characters escaped as JSON
// escapes them, and the line and paragraph separators too, since they end
// a line in older script engines. `text` is valid UTF-8 (the JSON
// writer's output), so every other byte is copied as it is.
std::string stringLiteral(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xf]);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}
} // namespace

namespace notifications {

QString callText(const QString &event, const std::optional<Json> &payload)
{
    const QString prefix = QStringLiteral("window.__providerNotifications.") + event;
    if (!payload)
        return prefix + QStringLiteral("({})");
    std::string text = payload->dump(-1, ' ', false, Json::error_handler_t::replace);
    // Older permission records name the basic permission so.
    if (event == QLatin1String("permissionsChanged"))
        replaceAll(text, "tonClient", "basic");
    const std::string literal = stringLiteral(text);
    return prefix + QLatin1Char('(') + QString::fromStdString(literal) + QLatin1Char(')');
}

Json networkChanged(const QString &selectedConnection, std::int64_t networkId)
{
    return Json{{"selectedConnection", selectedConnection.toStdString()}, {"networkId", networkId}};
}

Json contractStateChanged(const walletcore::ContractStateChangedEvent &event)
{
    return Json{{"address", event.address.address().toStdString()}, {"state", page::contractState(event.state)}};
}

Json transactionsFound(const walletcore::ContractFoundTransactionEvent &event)
{
    // Moved in, not listed: an initializer list would copy the batch.
    Json json = Json::object();
    json["address"] = event.address.address().toStdString();
    json["transactions"] = page::transactions(event.transactions);
    json["info"] = page::batchInfo(event.info);
    return json;
}

Json messageStatusUpdated(const walletcore::Address &address, const QString &hash,
                          const walletcore::Transaction &transaction)
{
    Json json = Json::object();
    json["address"] = address.address().toStdString();
    json["hash"] = hash.toStdString();
    json["transaction"] = page::transaction(transaction);
    return json;
}

QCoro::Task<void> send(PageController controller, QString event, std::optional<Json> payload)
{
    // The name only: a batch of transactions is large.
    qCDebug(lcTexts).noquote() << "notification:" << event;
    QString script = callText(event, payload);
    try {
        auto running = controller.runJavaScript(std::move(script));
        co_await std::move(running);
    } catch (const std::exception &error) {
        qCCritical(lcTexts).noquote() << "notification" << event << "failed:" << QString::fromUtf8(error.what());
        throw;
    }
}

} // namespace notifications

} // namespace quelt::kestrom
