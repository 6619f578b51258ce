// Any call a web page can make: a method name and parameters of any JSON
// shape, for a site with no grant, basic refused, basic only or an account,
// with or without someone answering approval requests. Every call must end
// at once (the fake wallet and the listener answer without waiting) in a
// result or a failure with a text, without a crash.
//
// Input: one control byte, then text.
//   bits 0-1   the site's grant: none, basic refused, basic, an account
//   bit 2      a listener answers every request (grants, else refuses)
//   bits 3-7   with text that is not {"method": ..., "params": ...}: the
//              method, by its place in the table (the text is the params)
#include "FakeInpageWallet.h"

#include <browser/InpageProvider.h>

#include <JsonContainer.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cstdlib>

using namespace quelt;
using namespace quelt::kestrom;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    bool done = false;
    bool failed = false;
    QString error;
};

QCoro::Task<> run(InpageProvider &provider, QString method, QJsonValue params, QUrl page,
                  std::shared_ptr<Outcome> into)
{
    try {
        co_await provider.call(std::move(method), std::move(params), std::move(page));
    } catch (...) {
        into->failed = true;
        into->error = pageErrorText(std::current_exception());
    }
    into->done = true;
}

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "fuzz_inpage_provider";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    // Every call logs; the lines would only slow the runs down.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=false"));
        return true;
    }();
    (void)quiet;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    app();
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // The in-memory store never opens a container: no file is touched.
    static json::JsonContainerStore containers(QStringLiteral("/nonexistent/inpage-provider-fuzz"));
    BrowserPermissionsStorageService store(containers);
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions(store, seedChanges);
    BrowserApprovalsService approvals;
    quelt::test::FakeInpageWallet wallet;
    wallet.connections = {wallet.jrpc(QStringLiteral("main")), wallet.jrpc(QStringLiteral("other"))};
    wallet.networkIds = {{QStringLiteral("main"), 42}};
    wallet.probeAnswers = {{QStringLiteral("other"), 7}};
    InpageProvider provider({approvals, permissions, wallet}, QStringLiteral("tab"));

    const QString origin = QStringLiteral("https://site.ever");
    const QString account = QStringLiteral("0:") + QString(64, QLatin1Char('1'));
    switch (control & 3) {
    case 1:
        store.setPermissions(origin, Permissions{false, std::nullopt});
        break;
    case 2:
        store.setPermissions(origin, Permissions{true, std::nullopt});
        break;
    case 3:
        store.setPermissions(origin, Permissions{true, AccountInteraction{walletcore::Address(account),
                                                                         walletcore::PublicKey(QStringLiteral("ab")),
                                                                         WalletContractType::everWallet}});
        break;
    }
    if (control & 4) {
        approvals.listen([](ApprovalRequest &request) {
            if (auto *grant = std::get_if<ApprovalRequestPermissions>(&request))
                grant->completer.complete(Permissions{true, std::nullopt});
            else
                refuse(request);
        });
    }

    QString method;
    QJsonValue params;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const QJsonObject envelope = document.object();
    if (error.error == QJsonParseError::NoError && envelope.value(QStringLiteral("method")).isString()) {
        method = envelope.value(QStringLiteral("method")).toString();
        params = envelope.value(QStringLiteral("params"));
    } else {
        const auto &table = providerMethods();
        method = QString::fromLatin1(table[(control >> 3) % table.size()].name);
        if (document.isObject())
            params = document.object();
        else if (document.isArray())
            params = document.array();
        else
            params = QString::fromUtf8(text);
    }

    auto outcome = std::make_shared<Outcome>();
    run(provider, method, params, QUrl(QStringLiteral("https://Site.ever/app?x")), outcome);
    check(outcome->done);
    check(!outcome->failed || !outcome->error.isEmpty());
    provider.close();
    return 0;
}
