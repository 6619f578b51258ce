#pragma once

namespace quelt::test {
// The port of the loopback name proxy the web engine was given; 0 when it
// could not be started.
int nameProxyPort();
} // namespace quelt::test
