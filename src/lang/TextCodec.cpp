#include "TextCodec.h"
#include <QStringDecoder>

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = d.decode(bytes);
    return !d.hasError();
}

QString decodeFileText(const QByteArray &bytes, bool utf8)
{
    if (utf8) {
        // A byte-order mark stays part of the text, as any other bytes do.
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return d.decode(bytes);
    }
    QStringDecoder d("GB18030");
    if (!d.isValid())
        return QString::fromLocal8Bit(bytes);
    return d.decode(bytes);
}
