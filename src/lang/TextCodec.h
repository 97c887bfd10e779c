#pragma once
#include <QByteArray>
#include <QString>

// Text files written by hand (lang.txt, program.ini) come either as UTF-8 or
// in the Chinese Windows code page; GB18030 is a superset of the latter.
bool isValidUtf8(const QByteArray &bytes);
QString decodeFileText(const QByteArray &bytes, bool utf8);

// Bytes exchanged with the device are the local 8-bit form of the text.
inline QByteArray toDeviceBytes(const QString &s) { return s.toLocal8Bit(); }
inline QString fromDeviceBytes(const QByteArray &b) { return QString::fromLocal8Bit(b); }
