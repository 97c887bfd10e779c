#pragma once
#include <QWidget>

class FitLabel;
class QFrame;
class QLabel;

// The bench's lines at the foot of the main window: what is on, shortened
// with the whole as tooltip; above it, once a unit is done, a row of its
// own in colour: PASS or FAIL with the unit's number, why (shortened), and
// the counts, always whole.
class BenchStatus : public QWidget
{
    Q_OBJECT
public:
    explicit BenchStatus(QWidget *parent = nullptr);

    void setStatus(const QString &text);
    // The verdict row, shown from the first verdict on; true when it was hidden until now.
    bool showVerdict(const QString &verdict, const QString &reason, const QString &counts, const QColor &colour,
                     const QColor &textColour);

private:
    FitLabel *m_status;
    QFrame *m_resultRow;
    QLabel *m_result, *m_counts;
    FitLabel *m_reason;
};
