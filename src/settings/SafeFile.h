#pragma once
#include <QByteArray>
#include <QString>

// Replaces a file so that whatever fails (a full disk, a quota, a read-only
// folder, a crash) the old file stays whole: the bytes go to a temporary
// file beside it, which is synced and renamed over it only once every write
// and the sync succeeded; a temporary file whose write failed is removed.
// Where the folder takes no new file but the file itself may be written, it
// is written in place, and put back as it was when a write fails.
// privateFile: readable by the owner only (0600); otherwise a file that
// exists keeps its mode and a new one gets the usual mode (umask).
// False with the reason in words.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, bool privateFile = false);

// Appends the bytes whole and synced to disk, or nothing of them: a write or
// sync that fails is taken back, so the file only ever holds whole records.
// The file is made when missing (headerIfEmpty first when it is empty) and
// locked against other processes appending at the same moment.
bool appendWhole(const QString &path, const QByteArray &bytes, QString *error, const QByteArray &headerIfEmpty = {});
// Whether `room` more bytes could be appended now: the file opens (it is
// made when missing) and, where the file system can tell, has that room.
bool canAppend(const QString &path, qint64 room, QString *error);

// Syncs what was written to an open file to disk: a file system that takes
// every write into memory says only here that the bytes did not fit.
bool syncWritten(int fd, QString *error);
// Syncs the folder that holds path, so that a rename into it reaches the disk.
bool syncFolderOf(const QString &path, QString *error);
