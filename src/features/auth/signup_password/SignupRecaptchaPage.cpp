/*
 * Builds the web page that shows the captcha. The address gets query items that make the loaded
 * script call onloadCallback, which draws the widget with the site key; the response then goes out
 * through Captcha.postMessage. Messages posted before the web channel is connected wait in a queue
 * and are sent in order.
 */
#include "SignupRecaptchaPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace quelt {

QUrl SignupRecaptchaPage::scriptUrl(const QString &setting)
{
    // Surrounding spaces are dropped. "example.org/api.js" has no scheme and so gives the default
    // address.
    const QUrl url(setting.trimmed(), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty())
        return url;
    return QUrl(defaultScriptUrl);
}

QString SignupRecaptchaPage::scriptString(const QString &text)
{
    // JSON escapes quotes, backslashes and control characters; markup
    // characters and the line separators are escaped on top.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The text is wrapped in an array to make a whole JSON document, and the brackets are cut off
    // again: ["ab"] is 6 bytes, and the middle 4 are the quoted literal.
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // A "</script>" in the text would otherwise end the script element early; the escaped form
    // reads the same in JavaScript.
    literal.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    literal.replace(QLatin1Char('>'), QStringLiteral("\\u003e"));
    literal.replace(QLatin1Char('&'), QStringLiteral("\\u0026"));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

QString SignupRecaptchaPage::html(const QString &siteKey, const QUrl &script)
{
    QUrl src = script;
    QUrlQuery query(src);
    // Removed first so that the page's own values are the only ones: "render=abc&hl=en" becomes
    // "hl=en&onload=onloadCallback&render=explicit".
    query.removeAllQueryItems(QStringLiteral("onload"));
    query.removeAllQueryItems(QStringLiteral("render"));
    query.addQueryItem(QStringLiteral("onload"), QStringLiteral("onloadCallback"));
    query.addQueryItem(QStringLiteral("render"), QStringLiteral("explicit"));
    src.setQuery(query);
    QString attribute = src.toString(QUrl::FullyEncoded);
    // The ampersand goes first, or the ones added by the next replacements would be escaped again.
    attribute.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    attribute.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    attribute.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    attribute.replace(QLatin1Char('>'), QStringLiteral("&gt;"));

    // Both values are filled in by one arg call, in a single pass, so a "%2" inside the site key
    // stays as it is.
    return QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<style>body{margin:0;display:flex;justify-content:center;padding-top:8px;background:transparent}</style>
<script>
var captchaQueue = [];
var Captcha = {
  postMessage: function (message) {
    if (window.captchaBridge) window.captchaBridge.postMessage(String(message));
    else captchaQueue.push(String(message));
  }
};
if (typeof QWebChannel !== "undefined" && window.qt && qt.webChannelTransport) {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    window.captchaBridge = channel.objects.Captcha;
    while (captchaQueue.length) window.captchaBridge.postMessage(captchaQueue.shift());
  });
}
var captchaSiteKey = %1;
function verifyCallback(response) { Captcha.postMessage(response); }
function onloadCallback() {
  grecaptcha.render("recaptcha_widget", { "sitekey": captchaSiteKey, "callback": verifyCallback });
}
</script>
</head>
<body>
<div id="recaptcha_widget"></div>
<script src="%2" async defer></script>
</body>
</html>
)")
        .arg(scriptString(siteKey), attribute);
}

} // namespace quelt
