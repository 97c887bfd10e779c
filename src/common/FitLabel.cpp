/*
 * Shows as much of a text as fits on a fixed number of lines. The whole text stays in m_full,
 * while QLabel's own text holds only what refit() made of it for the current width and font. A new
 * text, a resize and a font change each lead to refit(), and the size hints are worked out from
 * m_full so that shortening does not shrink them.
 */
#include "FitLabel.h"

#include <QEvent>
#include <QTextLayout>

FitLabel::FitLabel(QWidget *parent, int lines, Qt::TextElideMode elide)
    : QLabel(parent), m_lines(qMax(1, lines)), m_elide(elide)
{
    // Plain text without word wrap, because refit() measures the bare characters and puts in the
    // line breaks itself.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // With Ignored the layout may make the label narrower or wider than its hint; the height stays
    // that of the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Lines of text start at the top of their room, one line or three.
    setAlignment(Qt::AlignLeft | (lines > 1 ? Qt::AlignTop : Qt::AlignVCenter));
}

void FitLabel::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    refit();
    // The hint follows m_full, so the layout must hear of a change even when the shown text comes
    // out the same.
    updateGeometry();
}

QSize FitLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString &line : m_full.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    // With a font height of 13 and a line spacing of 14, three lines need 13 + 2 * 14 = 41 pixels,
    // plus margins.
    return QSize(widest + m.left() + m.right() + 2 * margin(),
                 fm.height() + (m_lines - 1) * fm.lineSpacing() + m.top() + m.bottom() + 2 * margin());
}

QSize FitLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 4, sizeHint().height());
}

void FitLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void FitLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        updateGeometry();
    }
}

// Lays the whole text out at the label's width, keeps the lines that fit
// and shortens the last of them if anything is left over.
void FitLabel::refit()
{
    const int width = contentsRect().width() - 2 * margin();
    if (width <= 0) {
        setText(QString());
        return;
    }
    const QFontMetrics fm = fontMetrics();
    QString flat = m_full;
    // QTextLayout breaks lines at a line separator, not at '\n'. One character replaces one, so
    // positions stay the same.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(m_lines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    int end = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line beyond the limit is created but not kept; end then stays short of the text's
        // size, which marks it as shortened.
        if (shown.size() == m_lines)
            break;
        shown << flat.mid(line.textStart(), line.textLength());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Without wrapping, a single line can reach the end of the text and still be too wide, so its
    // width is checked as well.
    m_shortened = end < flat.size() || (!shown.isEmpty() && fm.horizontalAdvance(shown.last()) > width);
    // end less the last line's length is where that line starts, so it is shortened together with
    // all that follows it.
    if (m_shortened && !shown.isEmpty()) {
        // The last line takes the rest of the text, shortened to the width.
        QString rest = flat.mid(end - shown.last().size());
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        shown.last() = fm.elidedText(rest.trimmed(), m_lines > 1 ? Qt::ElideRight : m_elide, width);
    }
    for (QString &s : shown) {
        s.remove(QChar::LineSeparator);
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
    }
    const QString text = shown.join(QLatin1Char('\n'));
    // setText makes QLabel announce new geometry, so it is skipped when nothing changed, as on
    // many resizes.
    if (text != this->text())
        setText(text);
    setToolTip(m_shortened ? m_full : QString());
}
