/*
 * Chooses between UTF-8 and GB18030 for lines of text. The constructor polls the lines into one
 * mode, isUtf8Line applies that mode to a line, and decode follows the verdict. Judge the whole
 * line before decoding its pieces, as a piece alone could be judged differently.
 */
#include "TextCodec.h"
#include "DeviceText.h"

#include <QStringDecoder>

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = d.decode(bytes);
    return !d.hasError();
}

static bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80 || c == 0)
            return false;
    return true;
}

FileTextDecoder::FileTextDecoder(const QList<QByteArray> &linesRead)
{
    int utf8 = 0, other = 0;
    for (const QByteArray &l : linesRead) {
        if (isAscii(l))
            continue;
        ++(isValidUtf8(l) ? utf8 : other);
    }
    // ASCII lines cast no vote: two of them and one line invalid as UTF-8 give utf8 = 0, other =
    // 1, hence Gb18030.
    m_mode = other == 0 ? Mode::Utf8 : utf8 == 0 ? Mode::Gb18030 : Mode::PerLine;
}

static QString gb18030OrBytes(const QByteArray &bytes)
{
    QStringDecoder d("GB18030", QStringDecoder::Flag::Stateless);
    if (d.isValid()) {
        const QString text = d.decode(bytes);
        if (!d.hasError())
            return text;
    }
    return deviceText(bytes);
}

bool FileTextDecoder::isUtf8Line(const QByteArray &line) const
{
    if (isAscii(line))
        return true;
    // Utf8 mode still checks, so an invalid line the constructor was not given falls to GB18030.
    return m_mode == Mode::Gb18030 ? false : isValidUtf8(line);
}

QString FileTextDecoder::decode(const QByteArray &bytes, bool utf8)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);   // the same in every encoding, and quick
    if (!utf8)
        return gb18030OrBytes(bytes);
    // A byte-order mark stays part of the text, as any other bytes do.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(bytes);
}
