#include "StationTile.h"
#include "Catalogue.h"
#include "FitLabel.h"
#include "ResultText.h"
#include "WindowLook.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QString StationTile::shortName(const QString &port)
{
    if (!port.contains(QLatin1Char('/')))
        return port;
    const QFileInfo info(port);
    // A stable by-id name says what the adapter is, not what it is called now.
    if (port.startsWith(QLatin1String("/dev/serial/"))) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return QFileInfo(target).fileName();
    }
    return info.fileName();
}

namespace {
constexpr int kHistory = 12;       // results in a tile's strip
constexpr int kAlarmRun = 3;       // failures in a row that raise the alarm
const QColor kBusy(0x1e, 0x5a, 0xb4);

// The fixture's last results as a row of coloured squares, oldest first.
class ResultStrip : public QWidget
{
public:
    ResultStrip(const QString *history, QWidget *parent) : QWidget(parent), m_history(history)
    {
        setObjectName(QStringLiteral("wdg_TileStrip"));
        setFixedHeight(QFontMetrics(QApplication::font()).height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int side = height();
        int x = 0;
        for (const QChar c : *m_history) {
            const QColor colour = c == QLatin1Char('P') ? kPassColour : c == QLatin1Char('F') ? kFailColour : kBlockedColour;
            p.fillRect(QRect(x, 0, side, side), colour);
            x += side + 3;
        }
    }

private:
    const QString *m_history;
};
} // namespace

StationTile::StationTile(Fixture *fixture, const QString &whereText, QWidget *parent)
    : QFrame(parent), m_fixture(fixture)
{
    setObjectName(QStringLiteral("tile_") + fixture->port());
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(kNarrowest);
    setMaximumWidth(kWidest);
    const QFont base = QApplication::font();
    port = new FitLabel(this, 1, Qt::ElideMiddle);
    where = new FitLabel(this, 1, Qt::ElideMiddle);
    state = new FitLabel(this);
    progress = new QProgressBar(this);
    verdict = new QLabel(this);
    unit = new FitLabel(this);
    unitId = new FitLabel(this, 1, Qt::ElideMiddle);
    detail = new FitLabel(this, 3);
    counts = new FitLabel(this, 2);
    strip = new ResultStrip(&m_history, this);
    // A plain label: it asks for the room its whole text needs, the strip gets the rest.
    owed = new QLabel(this);
    reprint = new QPushButton(this);
    port->setObjectName(QStringLiteral("lbl_TilePort"));
    where->setObjectName(QStringLiteral("lbl_TileWhere"));
    state->setObjectName(QStringLiteral("lbl_TileState"));
    progress->setObjectName(QStringLiteral("bar_TileProgress"));
    verdict->setObjectName(QStringLiteral("lbl_TileVerdict"));
    unit->setObjectName(QStringLiteral("lbl_TileUnit"));
    unitId->setObjectName(QStringLiteral("lbl_TileUnitId"));
    detail->setObjectName(QStringLiteral("lbl_TileDetail"));
    counts->setObjectName(QStringLiteral("lbl_TileCounts"));
    owed->setObjectName(QStringLiteral("lbl_TileOwed"));
    reprint->setObjectName(QStringLiteral("btn_TileReprint"));
    port->setFont(scaledFont(base, 2.5, true));
    state->setFont(scaledFont(base, 1.5));
    state->setAutoFillBackground(true);
    state->setMargin(2);
    // The bar takes its room whether shown or not: tiles side by side stay level.
    progress->setTextVisible(false);
    progress->setFixedHeight(QFontMetrics(base).height() / 2 + 4);
    QSizePolicy keep = progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keep);
    progress->hide();
    const QFont big = scaledFont(base, 4.0, true);
    verdict->setFont(big);
    verdict->setTextFormat(Qt::PlainText);
    verdict->setAlignment(Qt::AlignCenter);
    verdict->setFixedHeight(QFontMetrics(big).height() + 12);
    verdict->setAutoFillBackground(true);
    unit->setFont(scaledFont(base, 1.8, true));
    unitId->setFont(scaledFont(base, 1.3));
    unitId->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detail->setFont(scaledFont(base, 1.3));
    counts->setFont(scaledFont(base, 1.2));
    port->setFullText(shortName(fixture->port()));
    where->setFullText(whereText);

    auto *box = new QVBoxLayout(this);
    box->setSpacing(4);
    box->setContentsMargins(8, 8, 8, 8);
    box->addWidget(port);
    box->addWidget(where);
    box->addWidget(state);
    box->addWidget(progress);
    box->addWidget(verdict);
    auto *unitRow = new QHBoxLayout;
    unitRow->addWidget(unit, 1);
    unitRow->addWidget(unitId, 1);
    box->addLayout(unitRow);
    box->addWidget(detail);
    box->addWidget(counts);
    auto *stripRow = new QHBoxLayout;
    stripRow->addWidget(strip, 1);
    stripRow->addWidget(owed, 0, Qt::AlignVCenter);
    stripRow->addWidget(reprint, 0, Qt::AlignVCenter);
    box->addLayout(stripRow);
    QFont owedFont = scaledFont(base, 1.2, true);
    owed->setFont(owedFont);
    QPalette owedText = owed->palette();
    owedText.setColor(QPalette::WindowText, kFailColour);
    owed->setPalette(owedText);
    // Hidden, they keep their room: tiles side by side stay level.
    for (QWidget *w : {static_cast<QWidget *>(owed), static_cast<QWidget *>(reprint)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
    }
    connect(reprint, &QPushButton::clicked, this, [this] { m_fixture->reprintLabels(); });
    connect(&m_fixture->bench(), &Bench::labelsOwedChanged, this, &StationTile::showOwed);
    clearResult();
    applyTexts();
}

void StationTile::showOwed()
{
    const int n = m_fixture->bench().labelsOwed();
    owed->setText(GetText("lang_Tile_Owed").arg(n));
    reprint->setText(GetText("lang_Tile_Reprint"));
    owed->setVisible(n > 0);
    reprint->setVisible(n > 0);
}

// Room for a comfortable line of each kind; the window gives less where the screen is small.
QSize StationTile::sizeHint() const
{
    return QFrame::sizeHint().expandedTo(QSize(300, 0));
}

bool StationTile::alarmed() const
{
    return m_history.size() >= kAlarmRun && m_history.right(kAlarmRun) == QString(kAlarmRun, QLatin1Char('F'));
}

bool StationTile::blocked() const
{
    const Fixture::State s = m_fixture->state();
    return s == Fixture::State::Closed || s == Fixture::State::WaitingForRecords
           || (s == Fixture::State::Done && !m_stopReason.isEmpty());
}

// Three failures in a row: a wide amber border, seen from across the room.
void StationTile::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    if (!alarmed())
        return;
    QPainter p(this);
    QPen pen(kBlockedColour, 6);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawRect(rect().adjusted(3, 3, -3, -3));
}

void StationTile::clearResult()
{
    m_hasResult = false;
    verdict->setText(QString());
    QPalette p = verdict->palette();
    p.setColor(QPalette::Window, idleColour());
    verdict->setPalette(p);
    unit->setFullText(QString());
    unitId->setFullText(QString());
    detail->setFullText(QString());
    QFont f = detail->font();
    f.setBold(false);
    detail->setFont(f);
    detail->setPalette(QPalette());
}

void StationTile::showState()
{
    const int step = m_fixture->step();
    const Fixture::State s = m_fixture->state();
    bool busy = false;
    int value = 0, steps = 0;   // steps 0: a bar that only says busy
    switch (s) {
    case Fixture::State::Closed: state->setFullText(GetText("lang_Station_Closed")); break;
    case Fixture::State::Waiting: state->setFullText(GetText("lang_Station_Waiting")); break;
    case Fixture::State::FindingSpeed:
        state->setFullText(GetText("lang_Station_FindingSpeed"));
        busy = true;
        break;
    case Fixture::State::Writing:
        state->setFullText(GetText("lang_Station_Writing").arg(step));
        busy = true;
        value = step;
        steps = 14;
        break;
    case Fixture::State::Verifying:
        state->setFullText(GetText("lang_Station_Verifying"));
        busy = true;
        value = steps = 14;
        break;
    case Fixture::State::Reading:
        state->setFullText(GetText("lang_Station_Reading"));
        busy = true;
        break;
    case Fixture::State::WaitingForRecords: state->setFullText(GetText("lang_Station_WaitingDatabase")); break;
    case Fixture::State::Done:
        state->setFullText(GetText("lang_Station_Stopped"));
        // Why it stopped matters more now than the last unit's reason.
        if (!m_stopReason.isEmpty())
            detail->setFullText(GetText("lang_Bench_Blocked") + m_stopReason);
        break;
    }
    // Busy blue, blocked amber, waiting plain: three states told apart at a glance.
    QPalette p = state->palette();
    const bool stuck = blocked();
    p.setColor(QPalette::Window, busy ? kBusy : stuck ? kBlockedColour : palette().color(QPalette::Window));
    p.setColor(QPalette::WindowText, busy ? QColor(Qt::white) : stuck ? QColor(Qt::black) : palette().color(QPalette::WindowText));
    state->setPalette(p);
    progress->setVisible(busy);
    progress->setRange(0, steps);
    progress->setValue(value);
    // The last result is held until the next unit starts: its first step, or
    // the search for its speed.
    const bool unitStarted = ((s == Fixture::State::Writing || s == Fixture::State::Reading) && step <= 1)
                             || s == Fixture::State::FindingSpeed
                             || (s == Fixture::State::WaitingForRecords && m_fixture->bench().waitingForRecords());
    if (unitStarted && m_hasResult)
        clearResult();
    // The unit in hand: its number, and how long it has taken.
    if (busy && !m_hasResult) {
        const qint64 n = m_fixture->bench().unitNumber();
        unit->setFullText(n >= 0 ? GetText("lang_Unit_Number").arg(n) : QString());
        unitId->setFullText(GetText("lang_Tile_Seconds").arg(m_fixture->bench().unitMs() / 1000));
    } else if (!m_hasResult) {
        unit->setFullText(QString());
        unitId->setFullText(QString());
    }
}

void StationTile::showNote(const QString &text)
{
    const QString now = detail->fullText();
    detail->setFullText(now.isEmpty() ? text : now + QLatin1Char('\n') + text);
    // A unit that passed without its label must not be packed as it is: the
    // note stands out from the reason text.
    QFont f = detail->font();
    f.setBold(true);
    detail->setFont(f);
    QPalette p = detail->palette();
    p.setColor(QPalette::WindowText, kFailColour);
    detail->setPalette(p);
}

void StationTile::setStopReason(const QString &why)
{
    m_stopReason = why;
    showState();
}

void StationTile::setStale(bool stale)
{
    m_stale = stale;
    paintVerdict();
}

void StationTile::showResult(const UnitResult &u)
{
    m_hasResult = true;
    m_stale = false;
    m_last = u;
    m_history += u.record.notWritten() ? QLatin1Char('N') : u.passed() ? QLatin1Char('P') : QLatin1Char('F');
    if (m_history.size() > kHistory)
        m_history.remove(0, m_history.size() - kHistory);
    applyTexts();
    update();
}

// Green PASS, red FAIL, amber for a unit the station did not write; greyed
// once the station stopped, so an old PASS is not read as a live one.
void StationTile::paintVerdict()
{
    if (!m_hasResult)
        return;
    const QColor colour = verdictColour(m_last.record);
    QPalette p = verdict->palette();
    p.setColor(QPalette::Window, m_stale ? idleColour() : colour);
    p.setColor(QPalette::WindowText,
               m_stale ? colour.darker(120) : m_last.record.notWritten() ? QColor(Qt::black) : QColor(Qt::white));
    verdict->setPalette(p);
}

void StationTile::applyTexts()
{
    showState();
    showOwed();
    counts->setFullText(m_fixture->tally().text());
    if (!m_hasResult)
        return;
    verdict->setText(verdictText(m_last.record));
    // The longer word of a unit not written in a smaller size, whole in the tile.
    verdict->setFont(scaledFont(QApplication::font(), m_last.record.notWritten() ? 2.0 : 4.0, true));
    paintVerdict();
    unit->setFullText(m_last.record.number >= 0 ? GetText("lang_Unit_Number").arg(m_last.record.number) : QString());
    unitId->setFullText(m_last.record.unitId);
    // Which unit it was (its identity, and whether it came back for re-work), then why.
    // Its row of the list and its identity on one line.
    QStringList lines, which;
    if (m_last.record.listRow > 0)
        which << GetText("lang_Tile_RowAlone").arg(m_last.record.listRow);
    if (!m_last.record.identity.isEmpty())
        which << GetText("lang_Tile_Identity").arg(m_last.record.identity)
                     + (m_last.record.rework ? GetText("lang_Tile_Rework") : QString());
    if (!which.isEmpty())
        lines << which.join(QStringLiteral(" · "));
    if (!reasonText(m_last.record).isEmpty())
        lines << reasonText(m_last.record);
    detail->setFullText(lines.join(QLatin1Char('\n')));
    if (m_fixture->state() == Fixture::State::Done && !m_stopReason.isEmpty())
        detail->setFullText(GetText("lang_Bench_Blocked") + m_stopReason);
}
