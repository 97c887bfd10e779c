#pragma once
#include "PanelAccess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Text operations of the reply parser.
QString StripTerminator(const QString &text);
QString StripSpaces(const QString &text);
QString StripQuotes(const QString &text);
QString CopyRange(const QString &text, int first, int last);   // 1-based, inclusive
// Removes the closing "OK" of a reply when it stands on a line of its own at
// the end (line ends after it included); anything else stays as it is.
QString StripClosingOk(const QString &text);

// Decoding of the three read replies into the panel, given the reply text
// after line ends, blanks and quotes are gone (for the settings reply, also
// its closing OK line). Each throws AppError where the reply cannot be
// decoded; what was applied before stays.
void decodeSpeedReply(const QString &text, PanelAccess &panel);
void decodeFormatReply(const QString &text, PanelAccess &panel);
void decodeSettingsReply(const QString &text, PanelAccess &panel);

// The speed a reply to the speed query reports, once an OK has come after
// it: the value of its +CIPR: line (noise before it on the line let be).
std::optional<QString> speedReported(const QList<QByteArray> &lines);
