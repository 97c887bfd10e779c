// Feeds arbitrary bytes to the lang.txt and program.ini readers.
#include "IniFile.h"
#include "LangList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVector<LangEntry> entries = TLangList::parse(bytes);
    (void)entries;
    IniFile ini;
    ini.parse(bytes);
    // The results are not compared with anything: a run fails by crashing or by letting an
    // exception escape. The write below gives serialize a changed value to put out.
    ini.readInteger(QStringLiteral("Com"), QStringLiteral("BaudRate"), 10);
    ini.writeString(QStringLiteral("DTU"), QStringLiteral("APN Str"), QStringLiteral("x"));
    (void)ini.serialize();
    return 0;
}
