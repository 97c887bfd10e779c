#pragma once
#include "PanelAccess.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

extern const QByteArray CommandTerminator;

// The two raw commands of the settings file, sent as they are.
extern QString CipMuxCommand;
extern QString CipModeCommand;

inline const char *const kBaudRates[] = {"300", "600", "1200", "2400", "4800", "9600",
                                         "14400", "19200", "38400", "57600", "115200"};
constexpr int kBaudRateCount = 11;
int baudIndexOf(const QString &text);

// Setting groups of the full settings reply.
enum class TMyStrSel { CIPCFG, CIPPACK, CIMOD, CIPMODE, CIPMUX, CSTT, CIPSTART };
std::optional<TMyStrSel> strSelFromName(const QString &name);

// Splits a delimited list: quoted items with doubled quotes, items also end at
// blanks and control characters, a trailing delimiter adds an empty item.
QStringList splitList(const QString &text, QChar delimiter = QLatin1Char(','));

int serialFormatCode(int byteIndex, int stopIndex);
int parityCode(int parityIndex);

QByteArray readQuery(int n);   // with terminator; empty for another n
// Text of write-all step 1..14 without terminator; nullopt when the APN has no item.
std::optional<QString> writeCommandText(int step, const PanelValues &v);
