#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// An INI file in the Windows private-profile format: "[Section]" lines and
// "key=value" lines, names looked up without regard to case, everything else
// (comments, unknown sections and keys) kept as it stands.
class IniFile
{
public:
    explicit IniFile(const QString &path = QString());

    // Reads the file if it exists; UTF-8 when valid, else GB18030.
    void load();
    void parse(const QByteArray &bytes);

    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    QHash<QString, QString> section(const QString &name) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    QByteArray serialize() const;
    // Replaces the file atomically (mode 0600 on POSIX); false with the reason.
    bool save(QString *error = nullptr) const;

    QString path() const { return m_path; }

private:
    struct Line {
        QString raw;    // as read, for lines that are not key=value
        QString key;    // empty for other lines
        QString value;
    };
    struct Section {
        QString header;   // empty for the lines before the first section
        QVector<Line> lines;
    };
    const Line *find(const QString &section, const QString &key) const;

    QString m_path;
    QVector<Section> m_sections;
};

// Integer text as the profile functions read it: decimal, or hexadecimal
// after "0x" or "$"; nullopt-like false in *ok when it is none of these.
int parseIniInteger(const QString &text, bool *ok);
