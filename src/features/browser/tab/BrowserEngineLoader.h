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
    IBrowserEngine *engine();

private:
    IBrowserEngine *m_engine = nullptr;
    bool m_tried = false;
};

} // namespace quelt::browser
