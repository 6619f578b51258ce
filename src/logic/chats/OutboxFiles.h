#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

namespace quelt {

// The files of an account's outbox: while a message waits to be sent, each of
// its attachments lives as a private copy in the account's own folder, so the
// outbox rows stay small, a restart sends exactly what was picked, and the
// user deleting or rewriting the original changes nothing.
//
// A copy shares nothing the original can still change: on file systems that
// can clone it is a copy-on-write clone (instant, no space until either side
// changes), elsewhere the bytes are streamed over. A hard link would share the
// original's inode, so a later in-place edit of the original (or its wider
// mode) would reach the copy. Everything here blocks on the file system: call
// it on a worker thread.
namespace OutboxFiles {

enum class Failure {
    none,
    noSpace,    // the disk (or the user's quota) is full
    unreadable, // the original is not a regular file or cannot be read
    unwritable, // the account's folder cannot be made or written
};

struct Kept {
    QString path; // the private copy; empty on failure
    Failure failure = Failure::none;
};

// Copies the regular file at `source` (or, when `source` is empty, writes
// `bytes`) into `folder` (made owner-only when missing) as a new owner-only
// file, flushed to disk before it is named. A copy that failed leaves nothing
// behind.
Kept keep(const QString &source, const QByteArray &bytes, const QString &folder);

// Whether `path` is a copy in `folder` (only those are ever removed).
bool isKept(const QString &path, const QString &folder);

// Removes the copy when it is one of `folder`.
void remove(const QString &path, const QString &folder);

// Removes every copy in `folder` but `keep` that was last written before
// `writtenBefore` (copies a crash left behind between making them and
// writing their outbox rows, or between removing a row and its file);
// copies being made meanwhile are newer and stay.
void removeAllBut(const QString &folder, const QSet<QString> &keep, const QDateTime &writtenBefore);

} // namespace OutboxFiles

} // namespace quelt
