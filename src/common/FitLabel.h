#pragma once
#include <QLabel>

// A label of a fixed number of lines that never cuts its text: the text
// wraps onto those lines, and what does not fit ends in "…" with the whole
// text as the tooltip. Its height is always that of its lines, so labels of
// the same kind side by side stay level whatever they say.
class FitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FitLabel(QWidget *parent, int lines = 1, Qt::TextElideMode elide = Qt::ElideRight);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    // The text did not fit whole.
    bool shortened() const { return m_shortened; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    QString m_full;
    int m_lines;
    Qt::TextElideMode m_elide;
    bool m_shortened = false;
};
