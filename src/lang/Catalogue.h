#pragma once
#include <QString>

class TLangList;

// One row of the built-in text catalogue.
struct CatalogueEntry {
    const char *key;
    const char *chinese;
    const char *english;
};

// The whole catalogue in its stored order.
const CatalogueEntry *catalogueBegin();
const CatalogueEntry *catalogueEnd();
const CatalogueEntry *catalogueFind(const char *key);

// The process-wide language table and the language read from the settings.
extern TLangList *LangList;
extern bool LanguageSetting;

// Text of a catalogue key in the current language, through LangList.
// Safe from any thread: the records' threads word their own messages.
QString GetText(const char *key);

// LangList is replaced, and its language switched, only through these:
// they hold the lock GetText holds (replaceLangList deletes the table before).
void replaceLangList(TLangList *next);
void setLangChinese(bool chinese);
QString translateText(const QString &text);

// Why a file operation failed, in the current language: the usual errno
// values in words of the catalogue, any other as the system says it.
QString GetErrorText(int errnum);
