// Saves program.ini over and over, so that a test can kill it mid-save:
// save_probe PATH VALUE_A VALUE_B
// Alternates DevID between the two values, each time a whole save. Writes "S"
// to standard output as a save begins and "E" when it has ended, unbuffered,
// so the test knows when saving has started and where its kill landed. A
// save that fails ends it, with the reason on standard error.
#include "Catalogue.h"
#include "IniFile.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    LanguageSetting = false;   // the reason in English
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString values[2] = {QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
    for (unsigned i = 0;; ++i) {
        IniFile ini(path);
        ini.load();
        ini.writeString(QStringLiteral("DTU"), QStringLiteral("DevID"), values[i % 2]);
        if (::write(STDOUT_FILENO, "S", 1) != 1)
            return 1;
        QString why;
        if (!ini.save(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
        if (::write(STDOUT_FILENO, "E", 1) != 1)
            return 1;
    }
}
