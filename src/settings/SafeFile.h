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
