#pragma once

#include <QString>

namespace quelt {

// Files that hold account data (databases, their logs, cached media) are
// readable by their owner only, and so are the folders that hold them. Each
// call also tightens what an older build left with wider modes.
namespace PrivateFiles {

// Creates the folder with any missing parents; the folder itself ends up
// owner-only (0700). Parents that already existed keep their modes.
bool makeDirectory(const QString &path);
// Owner read and write only (0600). False when the file is missing or its
// mode cannot be changed.
bool restrictFile(const QString &path);
// Creates an empty owner-only file unless one exists; an existing file is
// tightened. Lets a library that creates files with wide modes (and copies
// the mode to companion files) start from a private one.
bool ensureFile(const QString &path);

} // namespace PrivateFiles

} // namespace quelt
