// program.ini as any bytes. Read and written back untouched, the file is the
// same bytes; with the tool's keys written, a second parse reads back every
// written value and every other value as the first parse read it.
#include "FuzzCommon.h"
#include "IniFile.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {
struct Key {
    const char *section, *key;
};
const Key kKeys[] = {{"Sys", "Lang"},     {"Com", "BaudRate"}, {"DTU", "APN Index"}, {"DTU", "APN Str"},
                     {"DTU", "IP1"},      {"DTU", "Port4"},    {"DTU", "DevID"},     {"DTU", "CIPMUX"},
                     {"Ports", "COM1"},   {"Custom", "new key"}};

// Every section/key pair that the file names, in order.
QList<QPair<QString, QString>> pairs(const QByteArray &bytes)
{
    QList<QPair<QString, QString>> out;
    QString section;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']')))
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
        else if (line.indexOf(QLatin1Char('=')) > 0 && !line.startsWith(QLatin1Char(';')))
            out.append({section, line.left(line.indexOf(QLatin1Char('='))).trimmed()});
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    IniFile first;
    first.parse(bytes);
    FUZZ_CHECK(first.serialize() == bytes);

    // Values to write come from the input too: ASCII without line ends, so
    // that the file's encoding decision stays as it was.
    IniFile changed;
    changed.parse(bytes);
    QStringList written;
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
        QString v;
        for (size_t k = i; k < size && v.size() < 12; k += 7)
            if (data[k] >= 0x20 && data[k] < 0x7F)
                v += QLatin1Char(char(data[k]));
        written << v.trimmed();
        changed.writeString(QLatin1String(kKeys[i].section), QLatin1String(kKeys[i].key), written.last());
    }
    IniFile second;
    second.parse(changed.serialize());
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
        const QString got = second.readString(QLatin1String(kKeys[i].section), QLatin1String(kKeys[i].key), QStringLiteral("\x01"));
        QString want = written.at(int(i));
        if (want.size() >= 2 && (want.front() == QLatin1Char('"') || want.front() == QLatin1Char('\'')) && want.back() == want.front())
            want = want.mid(1, want.size() - 2);   // the reader takes quotes off, as the profile functions do
        FUZZ_CHECK(got == want);
    }
    for (const auto &p : pairs(bytes)) {
        bool ours = false;
        for (const Key &k : kKeys)
            ours = ours || (p.first.compare(QLatin1String(k.section), Qt::CaseInsensitive) == 0
                            && p.second.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0);
        if (!ours)
            FUZZ_CHECK(second.readString(p.first, p.second, QString()) == first.readString(p.first, p.second, QString()));
    }
    // Saving it again changes nothing more.
    IniFile third;
    third.parse(changed.serialize());
    FUZZ_CHECK(third.serialize() == changed.serialize());
    return 0;
}
