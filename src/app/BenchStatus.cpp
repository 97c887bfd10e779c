/*
 * Lays out two rows, the coloured verdict above the status text. The verdict row starts hidden
 * and, once showVerdict has shown it, stays and is only refilled.
 */
#include "BenchStatus.h"
#include "FitLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

BenchStatus::BenchStatus(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wdg_BenchStatus"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    m_resultRow = new QFrame(this);
    m_resultRow->setObjectName(QStringLiteral("frm_UnitResult"));
    // Without this a child widget does not paint its own background, and the verdict's colour
    // would not show.
    m_resultRow->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_resultRow);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(10);
    m_result = new QLabel(m_resultRow);
    m_result->setObjectName(QStringLiteral("lbl_UnitResult"));
    m_result->setTextFormat(Qt::PlainText);
    QFont bold = m_result->font();
    bold.setBold(true);
    m_result->setFont(bold);
    m_reason = new FitLabel(m_resultRow);
    m_reason->setObjectName(QStringLiteral("lbl_UnitReason"));
    m_counts = new QLabel(m_resultRow);
    m_counts->setObjectName(QStringLiteral("lbl_UnitCounts"));
    m_counts->setTextFormat(Qt::PlainText);
    row->addWidget(m_result);
    // The stretch gives spare width to the reason, so the verdict and counts keep their own size.
    row->addWidget(m_reason, 1);
    row->addWidget(m_counts);
    m_resultRow->hide();
    m_status = new FitLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_BenchStatus"));
    rows->addWidget(m_resultRow);
    rows->addWidget(m_status);
}

void BenchStatus::setStatus(const QString &text)
{
    m_status->setFullText(text);
}

bool BenchStatus::showVerdict(const QString &verdict, const QString &reason, const QString &counts,
                              const QColor &colour, const QColor &textColour)
{
    m_result->setText(verdict);
    m_reason->setFullText(reason);
    m_counts->setText(counts);
    // Set on the row, not on each label: the labels inherit the text colour from it.
    QPalette p = m_resultRow->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, textColour);
    m_resultRow->setPalette(p);
    // isHidden() tells whether the row itself was hidden, whereas isVisible() is also false while
    // the main window is not shown. So the first verdict returns true and the second false, even
    // before the window appears.
    if (!m_resultRow->isHidden())
        return false;
    m_resultRow->show();
    return true;
}
