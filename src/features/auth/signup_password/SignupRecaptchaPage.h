#pragma once

#include <QString>
#include <QUrl>

namespace quelt {

// The page the captcha is shown in: the homeserver's site key renders the
// captcha, whose response goes to the program through the page's "Captcha"
// channel. The key comes from the server and is treated as hostile.
struct SignupRecaptchaPage {
    // The preference naming the captcha script's address.
    static inline const QString scriptUrlKey = QStringLiteral("recaptcha_script_url");
    static inline const QString defaultScriptUrl = QStringLiteral("https://www.google.com/recaptcha/api.js");

    // The script address from the setting when it is an http(s) address,
    // else the default one.
    static QUrl scriptUrl(const QString &setting);
    static QString html(const QString &siteKey, const QUrl &scriptUrl);
    // A JavaScript string literal of the text that cannot end the script
    // element or the string it stands in.
    static QString scriptString(const QString &text);
};

} // namespace quelt
