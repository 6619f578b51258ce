#pragma once

#include <QStringList>

namespace quelt::test {

// Whether the web engine's library was in the process once the application
// object and the QML plugins were set up, before any view.
bool webEngineLoadedAtStart();
// The warnings and critical messages logged so far.
QStringList webEngineTestWarnings();

} // namespace quelt::test
