#pragma once
#include <QString>

// The information area never shows an APN password. In an APN command
// ("+CSTT=") or the device's APN report ("+CSTT:"), everything from the start
// of the third item to the end of that line is shown as "****", whatever it
// holds (commas, quotes, a fourth item). An empty password stays visible.
QString maskSecrets(const QString &text);

// The same for what the device sends, where a report may be cut into several
// receives: the piece that continues a cut APN line is masked too.
class ReceiveMask
{
public:
    QString mask(const QString &text);

private:
    QString m_openLine;   // the unfinished APN line of the last receive
};
