/*
 * Runs the TVM network peer as a child process and drives it with JSON requests posted to its
 * loopback port. start() has to succeed first: it learns the port from the first line the peer
 * prints, and control() refuses to send while the port is 0. The seeding, waiting and listing
 * methods each build one request, pass it through control() and mostly pick a single member out of
 * the answer. A failure therefore reaches their callers as an empty text, an empty array, false or
 * -1, while the reason stays in control()'s "error".
 */
#include "TvmNetwork.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace quelt::test {

// Asks before it forces: closing the input gives the peer 3 seconds to end by itself, then it is
// killed and waited for again, so destruction takes about 6 seconds at most. A peer that never
// started or has already ended needs none of this.
TvmNetwork::~TvmNetwork()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The peer ends when its standard input closes.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

// Returns an empty text on success and otherwise the reason, ready to be shown by the scenario.
QString TvmNetwork::start()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return QStringLiteral("no node on PATH for the TVM network peer");
    m_process.setProgram(node);
    m_process.setArguments({QStringLiteral(QUELT_TVM_NETWORK_SCRIPT)});
    m_process.start();
    if (!m_process.waitForStarted(10'000))
        return QStringLiteral("the TVM network peer did not start: ") + m_process.errorString();
    QElapsedTimer timer;
    timer.start();
    QByteArray line;
    // The line may arrive in pieces, so they are gathered until a newline shows up. All reads
    // share one budget of 30 seconds: if the first piece comes after 12, the next wait lasts at
    // most 18. A peer that exits early ends the wait at once.
    while (!line.contains('\n') && timer.elapsed() < 30'000) {
        if (!m_process.waitForReadyRead(int(30'000 - timer.elapsed())))
            break;
        line += m_process.readAllStandardOutput();
    }
    // Without a newline indexOf() is -1 and left() gives nothing, so the port comes out as 0, just
    // as for a line that is not JSON or names no port.
    const QJsonObject first = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    m_port = quint16(first.value(QStringLiteral("port")).toInt());
    if (m_port == 0)
        return QStringLiteral("the TVM network peer gave no port: ") + diagnostics();
    return {};
}

// Both presets addresses carry the port, so they are of use only after start() has succeeded.
QString TvmNetwork::presetsBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/presets").arg(m_port); }
QString TvmNetwork::tonPresetsBaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/ton/presets").arg(m_port);
}

// Moves what the process has buffered into m_stderr, so text read by one call is still there for
// the next. Only the last 4000 characters are returned, which keeps failure messages short and
// shows the latest output.
QString TvmNetwork::diagnostics()
{
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    return m_stderr.right(4000);
}

// A "timeoutMs" in the request replaces `waitMs`: 30'000 there makes the HTTP wait 35'000. Since
// the event loop runs during the call, the program's state may have changed by the time it
// returns.
QJsonObject TvmNetwork::control(QJsonObject request, int waitMs)
{
    // Failures found on this side take the same form as a refusal by the peer, so callers need a
    // single check of "ok".
    const auto failed = [](const QString &why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };
    if (m_port == 0)
        return failed(QStringLiteral("the TVM network peer is not running"));
    // The peer's own waits end before this one.
    if (request.contains(QStringLiteral("timeoutMs")))
        waitMs = request.value(QStringLiteral("timeoutMs")).toInt() + 5000;
    QNetworkAccessManager manager;
    QNetworkRequest http(QUrl(QStringLiteral("http://127.0.0.1:%1/control").arg(m_port)));
    http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Counts time without any bytes moving. A peer that is still waiting for a balance sends
    // nothing, so this limit has to outlast the peer's own.
    http.setTransferTimeout(waitMs);
    QNetworkReply *reply = manager.post(http, QJsonDocument(request).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    // Qt reports HTTP statuses from 400 up as errors too, so a refusal meant to be read from the
    // body has to come with a success status.
    const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    reply->deleteLater();
    if (!error.isEmpty())
        return failed(QStringLiteral("the TVM network peer did not answer: ") + error + QLatin1Char(' ') + diagnostics());
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return failed(answer.value(QStringLiteral("error")).toString());
    const QJsonValue result = answer.value(QStringLiteral("result"));
    // A result that is not an object is put under "list": an array of transfers becomes {"list":
    // [...], "ok": true}. tokenTransfers() and nftTransfers() read it from there.
    QJsonObject out = result.isObject() ? result.toObject() : QJsonObject{{QStringLiteral("list"), result}};
    // Set last, so that a member named "ok" inside the result cannot change the outcome.
    out.insert(QStringLiteral("ok"), true);
    return out;
}

// Hands on the whole answer, so a failure is an object with "ok" false and "error", not one
// without members; account() does the same.
QJsonObject TvmNetwork::walletOf(const QString &phrase)
{
    return control({{QStringLiteral("op"), QStringLiteral("walletOf")}, {QStringLiteral("phrase"), phrase}});
}

// Amounts travel as text because a JSON number read as a double is exact only up to 2^53, about
// 9.007 * 10^15 units.
QString TvmNetwork::seedWallet(const QString &phrase, const QString &nano)
{
    return control({{QStringLiteral("op"), QStringLiteral("seedWallet")},
                    {QStringLiteral("phrase"), phrase},
                    {QStringLiteral("balance"), nano}})
        .value(QStringLiteral("address"))
        .toString();
}

bool TvmNetwork::setBalance(const QString &address, const QString &nano)
{
    return control({{QStringLiteral("op"), QStringLiteral("setBalance")},
                    {QStringLiteral("address"), address},
                    {QStringLiteral("balance"), nano}})
        .value(QStringLiteral("ok"))
        .toBool();
}

QJsonObject TvmNetwork::account(const QString &address)
{
    return control({{QStringLiteral("op"), QStringLiteral("account")}, {QStringLiteral("address"), address}});
}

// The peer does the waiting, in one long request instead of repeated polling. "reached" decides
// the outcome, so a balance of "0" that satisfies `nano` is returned as "0" and differs from the
// empty text of a timeout.
QString TvmNetwork::waitBalance(const QString &address, const QString &nano, int waitMs)
{
    const QJsonObject answer = control({{QStringLiteral("op"), QStringLiteral("waitBalance")},
                                        {QStringLiteral("address"), address},
                                        {QStringLiteral("atLeast"), nano},
                                        {QStringLiteral("timeoutMs"), waitMs}});
    return answer.value(QStringLiteral("reached")).toBool() ? answer.value(QStringLiteral("balance")).toString() : QString();
}

// An empty array covers both messages that did not settle in time and a failed request; control()
// with the same request tells which.
QJsonArray TvmNetwork::waitSent(int count, int waitMs)
{
    const QJsonObject answer = control({{QStringLiteral("op"), QStringLiteral("waitSent")},
                                        {QStringLiteral("count"), count},
                                        {QStringLiteral("timeoutMs"), waitMs}});
    return answer.value(QStringLiteral("settled")).toBool() ? answer.value(QStringLiteral("sent")).toArray() : QJsonArray();
}

QString TvmNetwork::seedToken(const QString &name, const QString &symbol, int decimals)
{
    return control({{QStringLiteral("op"), QStringLiteral("seedToken")},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("symbol"), symbol},
                    {QStringLiteral("decimals"), decimals}})
        .value(QStringLiteral("root"))
        .toString();
}

// With 18 decimals a single token is already 10^18 units, beyond what a double holds exactly,
// hence the text.
bool TvmNetwork::setTokenBalance(const QString &root, const QString &owner, const QString &units)
{
    return control({{QStringLiteral("op"), QStringLiteral("setTokenBalance")},
                    {QStringLiteral("root"), root},
                    {QStringLiteral("owner"), owner},
                    {QStringLiteral("balance"), units}})
        .value(QStringLiteral("ok"))
        .toBool();
}

QString TvmNetwork::waitTokenBalance(const QString &root, const QString &owner, const QString &units, int waitMs)
{
    const QJsonObject answer = control({{QStringLiteral("op"), QStringLiteral("waitTokenBalance")},
                                        {QStringLiteral("root"), root},
                                        {QStringLiteral("owner"), owner},
                                        {QStringLiteral("atLeast"), units},
                                        {QStringLiteral("timeoutMs"), waitMs}},
                                       waitMs + 5'000);
    return answer.value(QStringLiteral("reached")).toBool() ? answer.value(QStringLiteral("balance")).toString() : QString();
}

// An empty array means no transfers or a failed request, so a test that expects none should not
// rest on this alone.
QJsonArray TvmNetwork::tokenTransfers()
{
    return control({{QStringLiteral("op"), QStringLiteral("tokenTransfers")}}).value(QStringLiteral("list")).toArray();
}

QString TvmNetwork::seedNftCollection(const QString &name)
{
    return control({{QStringLiteral("op"), QStringLiteral("seedNftCollection")}, {QStringLiteral("name"), name}})
        .value(QStringLiteral("collection"))
        .toString();
}

// `collection` is the address seedNftCollection() returned, so the collection has to be seeded
// first.
QString TvmNetwork::seedNft(const QString &collection, const QString &owner, const QString &name)
{
    return control({{QStringLiteral("op"), QStringLiteral("seedNft")},
                    {QStringLiteral("collection"), collection},
                    {QStringLiteral("owner"), owner},
                    {QStringLiteral("name"), name}})
        .value(QStringLiteral("nft"))
        .toString();
}

// False for a timeout as well as for a failed request.
bool TvmNetwork::waitNftOwner(const QString &nft, const QString &owner, int waitMs)
{
    return control({{QStringLiteral("op"), QStringLiteral("waitNftOwner")},
                    {QStringLiteral("nft"), nft},
                    {QStringLiteral("owner"), owner},
                    {QStringLiteral("timeoutMs"), waitMs}})
        .value(QStringLiteral("reached"))
        .toBool();
}

QJsonArray TvmNetwork::nftTransfers()
{
    return control({{QStringLiteral("op"), QStringLiteral("nftTransfers")}}).value(QStringLiteral("list")).toArray();
}

// The result says whether the peer took the switch, not whether the endpoint can be reached:
// setReachable(false) returns true when it worked.
bool TvmNetwork::setReachable(bool reachable)
{
    return control({{QStringLiteral("op"), QStringLiteral("reachable")}, {QStringLiteral("value"), reachable}})
        .value(QStringLiteral("ok"))
        .toBool();
}

// An empty reason is sent as JSON null, which is what ends the refusing.
int TvmNetwork::refuseMessages(const QString &reason)
{
    const QJsonObject answer =
        control({{QStringLiteral("op"), QStringLiteral("refuseMessages")},
                 {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason)}});
    // Checked before the count is read, since a missing "refused" would read as 0 and look like a
    // peer that has refused nothing.
    if (!answer.value(QStringLiteral("ok")).toBool())
        return -1;
    return answer.value(QStringLiteral("refused")).toInt();
}

} // namespace quelt::test
