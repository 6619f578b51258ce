#pragma once

#include "WebViewSetup.h"

#include <QStringList>

namespace quelt::test {

// Whether the web engine's library was in the process once the application
// object and the QML plugins were set up, before any view.
bool webEngineLoadedAtStart();
// The renderer the process was prepared with, as the program chooses it.
SceneRenderer sceneRendererAtStart();
// Whether an OpenGL driver was in the process once the application object
// and the QML plugins were set up.
bool openGLLoadedAtStart();
// Whether an OpenGL driver is in the process now.
bool openGLLoaded();
// The warnings and critical messages logged so far.
QStringList webEngineTestWarnings();

} // namespace quelt::test
