#pragma once

namespace quelt {

// What the web engine needs from the process before the application object
// exists, set without loading the engine: a GL context shared between
// threads and the OpenGL scene graph. The engine's library then loads only
// when a view first imports it (the homeserver's home page), not at start.
// Call before constructing QGuiApplication; does nothing when the program
// was built without the web engine.
void prepareForWebViews();

// Whether the web engine's library is in this process.
bool isWebEngineLoaded();

} // namespace quelt
