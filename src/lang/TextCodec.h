#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Text files written by hand (lang.txt, program.ini) come as UTF-8 or in the
// Chinese Windows code page, of which GB18030 is a superset. The lines that
// are read decide: when all of them are valid UTF-8 the file is UTF-8; when
// none that holds a byte above 127 is, it is GB18030; a file that mixes them
// is decoded line by line. A line that is neither keeps its bytes as the
// stand-in characters of DeviceText.h.
bool isValidUtf8(const QByteArray &bytes);

class FileTextDecoder
{
public:
    explicit FileTextDecoder(const QList<QByteArray> &linesRead);
    // Whether a line of the file is read as UTF-8 (else as GB18030).
    bool isUtf8Line(const QByteArray &line) const;
    // A line, or a piece of one, read the way isUtf8Line chose for its line.
    static QString decode(const QByteArray &bytes, bool utf8);
    QString decodeLine(const QByteArray &line) const { return decode(line, isUtf8Line(line)); }

private:
    enum class Mode { Utf8, Gb18030, PerLine };
    Mode m_mode = Mode::Utf8;
};
