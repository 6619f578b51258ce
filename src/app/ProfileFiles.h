#pragma once

namespace quelt {

// The preferences file and the folders of the program's configuration,
// data and cache (account names, servers, cached media) readable by their
// owner only; what an older build left wider is tightened. Once the
// application's names are set.
void keepProfilePrivate();

} // namespace quelt
