#pragma once

#include "BrowserEngine.h"

#include <QObject>
#include <QString>

namespace quelt::browser {

// Loads the engine library once, at the first call of `engine()`, from the
// program's folder, the build's folder or the installed library folder.
// None when it cannot be loaded (a build without the web engine).
class BrowserEngineLoader final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The account whose site data the engine keeps; before the first
    // `engine()`.
    void setAccount(const QString &account) { m_account = account; }
    IBrowserEngine *engine();
    // The engine when it is loaded already; never loads it.
    IBrowserEngine *loaded() const { return m_engine; }

private:
    QString m_account;
    IBrowserEngine *m_engine = nullptr;
    bool m_tried = false;
};

} // namespace quelt::browser
