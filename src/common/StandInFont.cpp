/*
 * Builds a small TrueType font in memory and registers it with Qt. Helpers write the outline, name
 * and character tables through Table, which appends numbers high byte first; standInFontData()
 * adds the metrics, then joins everything behind a directory of offsets and checksums. Glyph 0 is
 * empty and glyph 1 is the box, and the glyph counts, bounds and widths in the separate tables
 * must agree with that outline. standInFontFamily() loads the result on its first call and
 * remembers the name.
 */
#include "StandInFont.h"
#include "DeviceText.h"

#include <QFontDatabase>
#include <QList>
#include <QtEndian>

namespace {

// A TrueType font written out table by table: big-endian numbers.
class Table
{
public:
    Table &u8(quint8 v) { m_bytes.append(char(v)); return *this; }
    Table &u16(quint16 v) { u8(quint8(v >> 8)); return u8(quint8(v)); }
    Table &s16(qint16 v) { return u16(quint16(v)); }
    Table &u32(quint32 v) { u16(quint16(v >> 16)); return u16(quint16(v)); }
    Table &bytes(const QByteArray &b) { m_bytes.append(b); return *this; }
    Table &zeros(int n) { m_bytes.append(QByteArray(n, '\0')); return *this; }
    const QByteArray &data() const { return m_bytes; }
    int size() const { return int(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// Adds the data up as big-endian 32-bit words, wrapping on overflow. The argument is a copy, so
// the zero bytes added to fill the last word do not reach the caller's table.
quint32 checksum(QByteArray b)
{
    while (b.size() % 4)
        b.append('\0');
    quint32 sum = 0;
    for (int i = 0; i < b.size(); i += 4)
        sum += qFromBigEndian<quint32>(b.constData() + i);
    return sum;
}

const char kFamily[] = "dtu-config stand-in box";
const char kPostScript[] = "dtu-config-stand-in-box";
constexpr int kEm = 1000, kAscent = 800, kDescent = 200, kAdvance = 600;

// Glyph 1: a box from the baseline to the height of a capital, its inner
// edge turning the other way so that the inside stays empty.
QByteArray boxGlyph()
{
    const int x0 = 80, x1 = 520, y0 = 0, y1 = 700, t = 70;
    // The first four points run clockwise and the last four anticlockwise, so the two windings
    // cancel inside. Listing both the same way would fill the box.
    const int pts[8][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0},
                           {x0 + t, y0 + t}, {x1 - t, y0 + t}, {x1 - t, y1 - t}, {x0 + t, y1 - t}};
    Table g;
    g.s16(2).s16(x0).s16(y0).s16(x1).s16(y1);
    g.u16(3).u16(7).u16(0);   // ends of the two outlines, no instructions
    for (int i = 0; i < 8; ++i)
        g.u8(0x01);           // on the outline, coordinates as 16-bit steps
    // Coordinates are stored as steps from the previous point, all x before all y, and the second
    // outline continues from the first. The x steps here are 80, 0, 440, 0, -370, 300, 0, -300.
    // The start goes back to 0 for y.
    int last = 0;
    for (const auto &p : pts) {
        g.s16(qint16(p[0] - last));
        last = p[0];
    }
    last = 0;
    for (const auto &p : pts) {
        g.s16(qint16(p[1] - last));
        last = p[1];
    }
    return g.data();
}

QByteArray nameTable()
{
    const QList<QPair<int, QString>> names = {{1, QString::fromLatin1(kFamily)},
                                              {2, QStringLiteral("Regular")},
                                              {4, QString::fromLatin1(kFamily)},
                                              {6, QString::fromLatin1(kPostScript)}};
    Table records, strings;
    for (const auto &[id, text] : names) {
        QByteArray utf16;
        for (QChar c : text)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        // The string's offset is the size of strings before it is appended, so this line must come
        // before the next. The first name takes 46 bytes, so the second record points to 46.
        records.u16(3).u16(1).u16(0x409).u16(quint16(id)).u16(quint16(utf16.size())).u16(quint16(strings.size()));
        strings.bytes(utf16);
    }
    Table t;
    // The strings begin after the 6-byte header and the records: 6 + 4 * 12 = 54.
    t.u16(0).u16(quint16(names.size())).u16(quint16(6 + records.size()));
    return t.bytes(records.data()).bytes(strings.data()).data();
}

// Every stand-in (U+EF80 to U+EFFF) to glyph 1, through a table of glyph
// numbers (a plain offset would give each character a glyph of its own).
QByteArray cmapTable()
{
    const quint16 first = kByteStandInBase + 0x80, last = kByteStandInBase + 0xFF;
    const int count = last - first + 1;
    const quint16 segments = 2;
    Table sub;
    // The length for 128 characters is 16 + 8 * 2 + 2 * 128 = 288 bytes; it has to follow any
    // change to the segments or the range.
    sub.u16(4).u16(quint16(16 + 8 * segments + 2 * count)).u16(0);
    sub.u16(2 * segments).u16(4).u16(1).u16(0);   // search range, entry selector, range shift
    // The segment ending at 0xFFFF is the closing one the format demands. Its delta of 1 wraps
    // 0xFFFF round to glyph 0.
    sub.u16(last).u16(0xFFFF).u16(0);             // ends, pad
    sub.u16(first).u16(0xFFFF);                   // starts
    sub.u16(0).u16(1);                            // deltas
    // The offset counts from its own position: 4 bytes skip the two offsets and land on the first
    // glyph number.
    sub.u16(2 * segments).u16(0);                 // the first segment's numbers follow the offsets
    for (int i = 0; i < count; ++i)
        sub.u16(1);
    Table t;
    t.u16(0).u16(1).u16(3).u16(1).u32(12);
    return t.bytes(sub.data()).data();
}

} // namespace

QByteArray standInFontData()
{
    const QByteArray notdef;   // glyph 0 draws nothing
    QByteArray glyf = notdef + boxGlyph();
    const int boxEnd = int(glyf.size());
    Table loca;
    // Offsets are stored halved, as the short format set in head requires, so glyph data must have
    // an even length. The box takes 56 bytes, giving 0, 0, 28; the two equal entries make glyph 0
    // empty.
    loca.u16(0).u16(0).u16(quint16(boxEnd / 2));

    Table head;
    // The third number is the whole font's checksum adjustment. It stays 0 until the font is
    // complete, because the sums are taken with it at zero.
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(kEm);
    head.zeros(16);                                  // created, modified
    // Repeats the corners from boxGlyph(); change both together, along with the side bearings in
    // hhea and hmtx.
    head.s16(80).s16(0).s16(520).s16(700);           // bounds
    head.u16(0).u16(8).s16(2).s16(0).s16(0);         // style, smallest size, direction, short offsets, format

    Table hhea;
    hhea.u32(0x00010000).s16(kAscent).s16(-kDescent).s16(0).u16(kAdvance);
    // The closing 2 is the number of width entries, which must match the two pairs written to
    // hmtx.
    hhea.s16(0).s16(kAdvance - 520).s16(520).s16(1).s16(0).s16(0).zeros(8).s16(0).u16(2);

    Table maxp;
    maxp.u32(0x00010000).u16(2).u16(8).u16(2).u16(0).u16(0).u16(2).zeros(16);

    Table hmtx;
    hmtx.u16(kAdvance).s16(0).u16(kAdvance).s16(80);

    Table os2;
    os2.u16(1).s16(kAdvance).u16(400).u16(5).u16(0);
    os2.s16(500).s16(500).s16(0).s16(75).s16(500).s16(500).s16(0).s16(350).s16(50).s16(300).s16(0);
    os2.zeros(10);                                   // panose
    os2.u32(0).u32(1u << 28).u32(0).u32(0);          // Unicode ranges: private use area
    os2.bytes("NONE").u16(0x0040);
    // First and last character covered, the same range that cmapTable() maps.
    os2.u16(kByteStandInBase + 0x80).u16(kByteStandInBase + 0xFF);
    os2.s16(kAscent).s16(-kDescent).s16(0).u16(kAscent).u16(kDescent).u32(0).u32(0);

    Table post;
    post.u32(0x00030000).u32(0).s16(-100).s16(50).zeros(20);

    // The directory must be sorted by tag in byte order, where capitals come before small letters;
    // hence "OS/2" first.
    const QList<QPair<QByteArray, QByteArray>> tables = {
        {"OS/2", os2.data()}, {"cmap", cmapTable()}, {"glyf", glyf},       {"head", head.data()},
        {"hhea", hhea.data()}, {"hmtx", hmtx.data()}, {"loca", loca.data()}, {"maxp", maxp.data()},
        {"name", nameTable()}, {"post", post.data()}};
    const int count = int(tables.size());
    Table font;
    // The search values 128 and 3 suit 8 to 15 tables, 8 being the largest power of two that fits:
    // 8 * 16 = 128. With ten tables the remainder is 160 - 128 = 32.
    font.u32(0x00010000).u16(quint16(count)).u16(128).u16(3).u16(quint16(count * 16 - 128));
    // Data starts right after the directory, at 12 + 16 * 10 = 172.
    int offset = 12 + 16 * count;
    QByteArray body;
    int headAt = 0;
    for (const auto &[tag, data] : tables) {
        if (tag == "head")
            headAt = offset;
        // The directory gives the real length, while offset moves on by the padded one, so each
        // table starts on a multiple of four.
        font.bytes(tag).u32(checksum(data)).u32(quint32(offset)).u32(quint32(data.size()));
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        body += padded;
        offset += int(padded.size());
    }
    QByteArray out = font.data() + body;
    // Has to be the last step: the sum covers the whole font, and the result goes into the field
    // left at zero, 8 bytes into head.
    qToBigEndian<quint32>(0xB1B0AFBAu - checksum(out), out.data() + headAt + 8);
    return out;
}

QString standInFontFamily()
{
    // Runs once, and a failure is remembered as an empty name too. The font database needs the
    // application object, so the first call must come after that is created.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(standInFontData());
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}
