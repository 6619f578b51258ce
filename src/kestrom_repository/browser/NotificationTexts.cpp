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
    std::string literal = Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    // Line and paragraph separators end a line in older script engines.
    replaceAll(literal, "\xE2\x80\xA8", "\\u2028");
    replaceAll(literal, "\xE2\x80\xA9", "\\u2029");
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
    return Json{{"address", event.address.address().toStdString()},
                {"transactions", page::transactions(event.transactions)},
                {"info", page::batchInfo(event.info)}};
}

Json messageStatusUpdated(const walletcore::Address &address, const QString &hash,
                          const walletcore::Transaction &transaction)
{
    return Json{{"address", address.address().toStdString()},
                {"hash", hash.toStdString()},
                {"transaction", page::transaction(transaction)}};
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
