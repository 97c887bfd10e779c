/*
 * Builds the text of the commands that write the settings, step by step from a PanelValues copy,
 * and the queries that read them. Small tables turn list indexes into the codes the commands
 * carry, and names back into indexes. The write texts come without CommandTerminator, while
 * readQuery adds it.
 */
#include "Commands.h"
#include "HexCodec.h"

const QByteArray CommandTerminator("\r\n");
QString CipMuxCommand = QStringLiteral("AT + CIPMUX = 0");
QString CipModeCommand = QStringLiteral("AT + CIPMODE = 1");

int baudIndexOf(const QString &text)
{
    // The text must match exactly: "9600" gives 5, and " 9600" gives -1.
    for (int i = 0; i < kBaudRateCount; ++i)
        if (text == QLatin1String(kBaudRates[i]))
            return i;
    return -1;
}

std::optional<TMyStrSel> strSelFromName(const QString &name)
{
    // The order must follow TMyStrSel, as the position found is cast to it.
    static const char *const names[] = {"CIPCFG", "CIPPACK", "CIMOD", "CIPMODE", "CIPMUX", "CSTT", "CIPSTART"};
    for (int i = 0; i < 7; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return TMyStrSel(i);
    return std::nullopt;
}

static bool isBlankOrControl(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Blanks separate items just as the delimiter does: "a b,c" gives a, b and c. Two delimiters in a
// row leave an empty item between them, so "x,,y" gives three items. Blank text gives none.
QStringList splitList(const QString &text, QChar delim)
{
    QStringList items;
    // A zero character ends the text, as it ends a C string.
    const qsizetype nul = text.indexOf(QChar(0));
    const QString t = nul >= 0 ? text.left(nul) : text;
    const qsizetype n = t.size();
    qsizetype p = 0;
    while (p < n && isBlankOrControl(t.at(p)))
        ++p;
    while (p < n) {
        QString item;
        if (t.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                // Two quotes stand for one and the item goes on; a single quote closes it. A quote
                // that is not closed takes the rest of the text.
                if (t.at(p) == QLatin1Char('"')) {
                    if (p + 1 < n && t.at(p + 1) == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(t.at(p++));
            }
        } else {
            const qsizetype start = p;
            while (p < n && !isBlankOrControl(t.at(p)) && t.at(p) != delim)
                ++p;
            item = t.mid(start, p - start);
        }
        items.append(item);
        while (p < n && isBlankOrControl(t.at(p)))
            ++p;
        if (p < n && t.at(p) == delim) {
            // Counts only when the delimiter is the very last character: "x," gives x and an empty
            // item, while "x, " gives just x.
            if (p + 1 == n)
                items.append(QString());
            do
                ++p;
            while (p < n && isBlankOrControl(t.at(p)));
        }
    }
    return items;
}

int serialFormatCode(int byteIndex, int stopIndex)
{
    if (byteIndex == 0 && stopIndex == 0) return 5;
    if (byteIndex == 0 && stopIndex == 1) return 4;
    if (byteIndex == 1 && stopIndex == 1) return 1;
    // Takes in byte index 1 with stop index 0, the default setting, as well as a box without a
    // selection.
    return 3;
}

int parityCode(int parityIndex)
{
    switch (parityIndex) {
    case 1: return 0;
    case 2: return 1;
    // Parity index 0 and a missing selection (-1) both give 3.
    default: return 3;
    }
}

QByteArray readQuery(int n)
{
    switch (n) {
    case 1: return QByteArray("AT+CIPR?") + CommandTerminator;
    case 2: return QByteArray("AT+ICF?") + CommandTerminator;
    case 3: return QByteArray("AT+CIPSCONT?") + CommandTerminator;
    default: return QByteArray();
    }
}

// Packets go out as hexadecimal in either view; a field already showing HEX must not be converted
// again.
static QString packetField(const QString &text, bool isHex)
{
    return isHex ? text : StrToHexText(text);
}

std::optional<QString> writeCommandText(int step, const PanelValues &v)
{
    const QString q = QStringLiteral("\"");
    switch (step) {
    case 1: {
        // Each item is quoted separately: net,user becomes AT+CSTT="net","user".
        const QStringList items = splitList(v.apnText);
        if (items.isEmpty())
            return std::nullopt;
        QStringList quoted;
        for (const QString &i : items)
            quoted << q + i + q;
        return QStringLiteral("AT+CSTT=") + quoted.join(QLatin1Char(','));
    }
    case 2:
        // Passing all values to one arg() call fills the places in a single pass, so a "%1" inside
        // a value is not taken for a place.
        return QStringLiteral("AT+CIPCFG=1,%1,0,%2,%3,%4").arg(v.heartbeatTime, v.waitTime, v.waitLen, v.restartTime);
    case 3:
        return QStringLiteral("AT+CIPPACK=0,\"%1\"").arg(packetField(v.heartbeat, v.heartbeatHex));
    case 4:
        return QStringLiteral("AT+CIPPACK=1,\"%1\",\"%2\"")
            .arg(packetField(v.devId, v.devIdHex), v.regMode0 ? QStringLiteral("0") : QStringLiteral("1"));
    case 5:
        return QStringLiteral("AT+CIMOD=\"%1\"").arg(v.workModeIndex);
    case 6:
        return v.cipMux;
    case 7:
        return v.cipMode;
    case 8: case 9: case 10: case 11: {
        // Steps 8 to 11 are links 1 to 4: step 9 gives n = 2, held in links[1].
        const int n = step - 7;
        const LinkValues &l = v.links[n - 1];
        return QStringLiteral("AT+CIPSCONT=%1,\"%2\",\"%3\", %4,%5")
            .arg(QString::number(n), l.protocol, l.host, l.port, l.enabled ? QStringLiteral("1") : QStringLiteral("0"));
    }
    case 12:
        // The defaults, byte index 1 with stop and parity index 0, give AT+ICF=3,3.
        return QStringLiteral("AT+ICF=%1,%2").arg(serialFormatCode(v.comByteIndex, v.comStopIndex))
            .arg(parityCode(v.comParityIndex));
    case 13:
        return QStringLiteral("AT+CIPR=") + v.comBaudText;
    case 14:
        return QStringLiteral("ATW");
    default:
        return std::nullopt;
    }
}
