#include "TextCodec.h"
#include <QStringDecoder>

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)d.decode(bytes);
    return !d.hasError();
}

QString decodeFileText(const QByteArray &bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder d("GB18030");
    if (!d.isValid())
        return QString::fromLocal8Bit(bytes);
    return d.decode(bytes);
}
