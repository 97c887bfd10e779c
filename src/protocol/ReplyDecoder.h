#pragma once
#include "PanelAccess.h"

#include <QString>

// Text operations of the reply parser.
QString StripTerminator(const QString &text);
QString StripSpaces(const QString &text);
QString StripQuotes(const QString &text);
QString CopyRange(const QString &text, int first, int last);   // 1-based, inclusive

// Decoding of the three read replies into the panel. Each throws AppError
// where the reply cannot be decoded; what was applied before stays.
void decodeSpeedReply(const QString &text, PanelAccess &panel);
void decodeFormatReply(const QString &text, PanelAccess &panel);
void decodeSettingsReply(const QString &text, PanelAccess &panel);
