#pragma once
#include "BenchRecord.h"

#include <QString>

// Appends records to a CSV file (UTF-8; a header line first when the file
// is new or empty). The file is opened, appended, synced to disk and closed
// for each call, under a lock of its own, so a crash loses nothing written
// before it. A write or sync that fails takes its bytes back: the file holds
// whole lines only. False with the reason.
bool appendBenchLog(const QString &path, const BenchRecord &record, QString *error);
bool appendBenchLog(const QString &path, const QList<BenchRecord> &records, QString *error);
// Whether a line could be appended to the file now: it opens (it is made
// when missing) and, where the file system can tell, has room for a line.
bool benchLogWritable(const QString &path, QString *error);
// A log that is set (a path) takes the record, after the ones it did not
// take before (held in `unlogged`, in order); a record it does not take
// joins them. False with the whole reason ("The bench log ... cannot be
// written: ..."). An empty path takes everything.
bool logRecord(const QString &path, const BenchRecord &record, QList<BenchRecord> *unlogged, QString *why);
// Whether the log can take the next record: the held ones first, then room.
bool logReady(const QString &path, QList<BenchRecord> *unlogged, QString *why);

// The record as a line of the log, without its line end.
QString benchLogLine(const BenchRecord &record);

// A CSV field, quoted where it must be; a cell that a spreadsheet would take
// for a formula (=, +, -, @ first) is made inert with a leading apostrophe.
QString csvField(const QString &text);
// Records as a CSV table with its header (for a spreadsheet): the history of
// a database, as dtu-cli history and the Records window export it.
QByteArray recordsCsv(const QList<BenchRecord> &records, bool header = true);

// The record's number column: "7", "7 returned", "7 unused", or empty.
QString numberCell(const BenchRecord &record);
