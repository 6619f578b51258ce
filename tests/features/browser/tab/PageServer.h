/*
 * Answers HTTP requests inside the test process. One route hands the path segment to answer(),
 * which logs the request, tries the built-in names and then falls back to the pages a test added
 * with page(). The constructor already listens, so the port is known when a test builds its URLs.
 * Requests are served from the event loop, so a test must keep that loop running while it waits
 * for a page.
 */
#pragma once

// The test's web site on 127.0.0.1: fixed pages by path, the dApp peer's
// provider client served as one script, an HTTP-authentication page, and
// the user agent of every request kept.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMap>
#include <QStringList>
#include <QTcpServer>

namespace quelt::test {

class PageServer {
public:
    PageServer()
    {
        // The placeholder takes exactly one path segment: /a.html arrives as "a.html", while
        // /x/a.html does not match and is not logged.
        m_server.route("/<arg>", [this](const QString &name, const QHttpServerRequest &request) {
            return answer(name, request);
        });
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return m_port; }
    // http://NAME.ever:PORT/path, reached through the name proxy.
    QString everUrl(const QString &name, const QString &path) const
    {
        return QStringLiteral("http://%1.ever:%2/%3").arg(name).arg(m_port).arg(path);
    }
    // A second call with the same name replaces the HTML. The names answer() handles itself win
    // over an entry here.
    void page(const QString &name, const QByteArray &html) { m_pages.insert(name, html); }
    QByteArray pageText(const QString &name) const { return m_pages.value(name); }
    QStringList userAgents;
    QStringList paths;
    // The credentials "auth.html" takes.
    QByteArray expectedAuthorization = "Basic " + QByteArray("alice:s3cret").toBase64();
    // Counts the 401 replies: a first load without credentials adds one, a repeat with the right
    // ones adds none.
    int challenges = 0;

private:
    QHttpServerResponse answer(const QString &name, const QHttpServerRequest &request)
    {
        // Logged before the name is looked up, so a 404 is kept too, and paths[i] and
        // userAgents[i] belong to the same request.
        paths << name;
        userAgents << QString::fromUtf8(request.value("User-Agent"));
        if (name == QLatin1String("provider.js"))
            return QHttpServerResponse("text/javascript", bundle());
        if (name == QLatin1String("nacl.js")) {
            QFile nacl(QStringLiteral(QUELT_BROWSER_TAB_PEER "/node_modules/tweetnacl/nacl-fast.js"));
            nacl.open(QIODevice::ReadOnly);
            return QHttpServerResponse("text/javascript", nacl.readAll());
        }
        if (name == QLatin1String("auth.html")) {
            if (request.value("Authorization") == expectedAuthorization)
                return QHttpServerResponse("text/html", "<html><head><title>authorized</title></head></html>");
            ++challenges;
            QHttpServerResponse refused("text/html", "<html><head><title>refused</title></head></html>",
                                        QHttpServerResponse::StatusCode::Unauthorized);
            // This header is what makes a browser ask for credentials and send the request again.
            refused.setHeader("WWW-Authenticate", "Basic realm=\"test\"");
            return refused;
        }
        const auto found = m_pages.constFind(name);
        if (found == m_pages.constEnd())
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        return QHttpServerResponse("text/html", *found);
    }

    // The peer's CommonJS files wrapped in a small module loader, so that a
    // page gets `requireModule("everscale-inpage-provider")` without a
    // bundler.
    static QByteArray bundle()
    {
        // A module's function runs on its first require, and its exports object is stored before
        // that, so modules that require each other get the partly filled object instead of endless
        // recursion. From "everscale-inpage-provider/index", './utils.js' becomes
        // "everscale-inpage-provider/utils".
        QByteArray out = R"(
var __modules = {};
function __define(name, fn) { __modules[name] = { fn: fn, module: null }; }
function requireModule(name) {
  var entry = __modules[name];
  if (!entry) throw new Error('no module ' + name);
  if (!entry.module) {
    entry.module = { exports: {} };
    var base = name.substring(0, name.lastIndexOf('/') + 1);
    entry.fn(entry.module, entry.module.exports, function (dep) {
      if (dep.indexOf('./') === 0) return requireModule(base + dep.substring(2).replace(/\.js$/, ''));
      return requireModule(dep + '/index');
    });
  }
  return entry.module.exports;
}
)";
        const QString dist = QStringLiteral(QUELT_BROWSER_TAB_PEER "/node_modules/everscale-inpage-provider/dist");
        for (const QString &file : QDir(dist).entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name)) {
            QFile source(QDir(dist).filePath(file));
            if (!source.open(QIODevice::ReadOnly))
                continue;
            // chopped(3) drops ".js". The newline after the source keeps a closing line comment in
            // it from swallowing the "});".
            out += "__define('everscale-inpage-provider/" + file.chopped(3).toUtf8()
                   + "', function (module, exports, require) {\n" + source.readAll() + "\n});\n";
        }
        return out;
    }

    QHttpServer m_server;
    int m_port = 0;
    QMap<QString, QByteArray> m_pages;
};

} // namespace quelt::test
