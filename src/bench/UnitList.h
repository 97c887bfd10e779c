#pragma once
#include "DeviceSettings.h"
#include "Records.h"

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A unit list: the values of each unit of a deployment, from a spreadsheet
// saved as CSV. A header row names the columns: profile keys (Profile.h,
// matched without regard to case) and optionally Identity, which names the
// unit (a label, a serial number: any text, taken literally, spaces around it
// dropped). Each further row is one unit; its cells are laid over the values
// of a base (the profile's or the panel's):
// - an empty cell, or one of spaces only, keeps the base value;
// - a cell holding "{n" is a numbering pattern (Numbering.h), kept as it is
//   and filled when the row is used ("LOGIN:{n:4}");
// - any other cell is the value, read as the same line of a profile would be.
// Rows whose cells are all empty (blank lines, ";;;" rows) are skipped.
//
// The file is UTF-8 (a byte-order mark dropped) or GBK/GB18030, decided as
// for every text file of the tool (TextCodec.h). Cells are separated by
// commas or by semicolons (as spreadsheets set to a decimal comma save them):
// the header row decides, by whichever of the two it holds outside quotes
// (the more frequent; a comma when it holds neither). Quoting as spreadsheets
// write it: a cell in double quotes may hold the separator, line breaks and
// doubled quotes; lines end in CR LF, LF or CR.
//
// The whole list is checked when it is read, with exactly the checks of a
// profile (each cell is the value its profile line would give, and the row,
// laid over the base, meets the profile's checks on values), so that a list
// that is taken holds no unit the device would refuse.

struct UnitListFault {
    int line = 0;       // in the file, from 1; 0 for the file as a whole
    QString column;     // the column's name, empty for a whole row or file
    QString problem;    // in words: "99999 is out of range"
};
// "line 7, column Port1: 99999 is out of range"
QString describe(const UnitListFault &f);

struct UnitList {
    QString path;              // empty when read from bytes
    QByteArray sha256;         // of the file's bytes
    QStringList columns;       // as the header names them, in the profile's spelling
    struct Row {
        int line = 0;          // where the row starts in the file
        QStringList cells;     // by column, as written (patterns unfilled)
        QList<int> cellLines;  // where each cell starts (a quoted line break moves the next ones)
        QString identity;      // the Identity cell, empty when none
    };
    QList<Row> rows;
    // Each row as the records of rows taken know it, made when the list is
    // read (a long list is not hashed again at every unit).
    QList<ListRow> recorded;
};

// Each row as the records know it: its line, a hash of its cells by their
// columns (a row edited is another row), its Identity.
QList<ListRow> recordedRows(const UnitList &list);

// Reads a list and checks every row laid over `base`. The faults of the
// whole file in file order, each once; the list is to be used only when
// there are none.
UnitList readUnitList(const QByteArray &bytes, const DeviceSettings &base, QList<UnitListFault> *faults);
UnitList readUnitListFile(const QString &path, const DeviceSettings &base, QList<UnitListFault> *faults);
// Checks a list that was read against another base (the panel changed).
QList<UnitListFault> checkUnitList(const UnitList &list, const DeviceSettings &base);

// Whether a cell is a numbering pattern: its text holds "{n".
bool isPatternCell(const QString &cell);
// The first pattern among a row's profile keys (the unit takes a number
// from its series), or an empty string.
QString rowPattern(const UnitList &list, int row);

// The values of one unit: `base` with the row's cells laid over it. Each
// pattern cell is given to fillPattern once, in column order; a unit has one
// number, so a caller that numbers units takes it at the first call and fills
// every pattern of the row with it (unitId). The filled row is checked again
// (a number may make a value the device refuses: "6{n:4}" as a port); on a
// fault, `base` is returned and *fault says why. *values, when given: each
// column of the list with the unit's value for it (an empty cell gives the
// base's), for a label's {col:NAME}.
DeviceSettings applyRow(const DeviceSettings &base, const UnitList &list, int row,
                        const std::function<QString(const QString &pattern)> &fillPattern, UnitListFault *fault,
                        QHash<QString, QString> *values = nullptr);

// The rows of any CSV file read as a unit list's are (encoding, separator,
// quoting): each row's cells, the header first; blank rows left out.
QList<QStringList> readCsvRows(const QByteArray &bytes);

// The row whose Identity is that text (spaces around it dropped; case
// counts), or -1.
int findRowByIdentity(const UnitList &list, const QString &identity);
