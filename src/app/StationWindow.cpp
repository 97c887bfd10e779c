#include "StationWindow.h"
#include "BenchOpen.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FitLabel.h"
#include "IniFile.h"
#include "Numbering.h"
#include "Panel.h"
#include "Paths.h"
#include "SystemPorts.h"
#include "FileLock.h"
#include "ResultText.h"
#include "WindowLook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kInfoLines = 200;    // the information area keeps the last lines only
constexpr int kTileWidth = StationTile::kNarrowest;
constexpr int kTileWidest = StationTile::kWidest;
constexpr int kColumns = 4;        // tiles side by side at most
constexpr int kSpacing = 8;

// A scroll area that asks for room for all it holds (the window then grows
// to that within the screen) rather than for a fixed small size.
class TileArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const int f = 2 * frameWidth();
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return QSize(inner.width() + f + verticalScrollBar()->sizeHint().width(), inner.height() + f);
    }
};
} // namespace

StationWindow::StationWindow(Panel *panel, const CommView *pcLine, const Bench *bench, QWidget *parent)
    : QDialog(parent), m_panel(panel), m_pcLine(pcLine), m_bench(bench)
{
    setObjectName(QStringLiteral("Tfrm_Station"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *top = new QVBoxLayout(this);
    m_what = new QLabel(this);
    m_what->setWordWrap(true);
    top->addWidget(m_what);

    // What holds the station up, across it, in amber: seen before any tile.
    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("lbl_StationBlocked"));
    m_banner->setWordWrap(true);
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setAutoFillBackground(true);
    m_banner->setMargin(8);
    m_banner->setFont(scaledFont(QApplication::font(), 1.6, true));
    m_banner->hide();
    top->addWidget(m_banner);

    auto *row = new QHBoxLayout;
    m_portsLabel = new QLabel(this);
    m_portsLabel->setObjectName(QStringLiteral("lbl_StationPorts"));
    m_ports = new QListWidget(this);
    m_ports->setObjectName(QStringLiteral("lst_StationPorts"));
    m_portsLabel->setBuddy(m_ports);
    row->addWidget(m_portsLabel, 0, Qt::AlignTop);
    row->addWidget(m_ports, 1, Qt::AlignTop);
    top->addLayout(row);

    m_scroll = new TileArea(this);
    m_scroll->setObjectName(QStringLiteral("scr_StationTiles"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_tilesHost = new QWidget(m_scroll);
    m_tilesHost->setObjectName(QStringLiteral("wdg_StationTiles"));
    m_grid = new QGridLayout(m_tilesHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kSpacing);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_scroll->setWidget(m_tilesHost);
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->hide();
    top->addWidget(m_scroll, 1);

    auto *bottom = new QHBoxLayout;
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lbl_StationTotal"));
    m_total->setFont(scaledFont(QApplication::font(), 2.0, true));
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("btn_StationStart"));
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("btn_StationStop"));
    m_stop->setEnabled(false);
    bottom->addWidget(m_total, 1);
    bottom->addWidget(m_start, 0, Qt::AlignVCenter);
    bottom->addWidget(m_stop, 0, Qt::AlignVCenter);
    top->addLayout(bottom);
    m_shift = new FitLabel(this);
    m_shift->setObjectName(QStringLiteral("lbl_StationShift"));
    m_shift->setFont(scaledFont(QApplication::font(), 1.3));
    top->addWidget(m_shift);

    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("memo_StationInfo"));
    m_info->setReadOnly(true);
    m_info->setMaximumBlockCount(kInfoLines);
    m_info->setTabChangesFocus(true);
    m_info->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Six lines at the least, whatever the tiles take, beside its scroll bar for long lines.
    m_info->setMinimumHeight(m_info->fontMetrics().lineSpacing() * 6 + 2 * m_info->frameWidth() + 8
                             + m_info->horizontalScrollBar()->sizeHint().height());
    top->addWidget(m_info);
    // The operator scrolls: back to read (not followed), or to the end (followed again).
    connect(m_info->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        const QScrollBar *bar = m_info->verticalScrollBar();
        m_followInfo = bar->sliderPosition() >= bar->maximum() - 1;
    });

    // The time a unit has taken, and whatever the records said meanwhile.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] {
        for (StationTile *t : m_tiles)
            t->showState();
        showBlocked();
        showTotals();
    });
    if (RecordsClient *records = m_bench->records())
        connect(records, &RecordsClient::databaseStateChanged, this, &StationWindow::showBlocked);
    // F11: the whole screen for the tiles, and back.
    auto *full = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(full, &QShortcut::activated, this, [this] {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    });
    connect(m_start, &QPushButton::clicked, this, &StationWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &StationWindow::stop);
    fillPorts();
    IniFile ini(fileBesideProgram(QStringLiteral("program.ini")));
    ini.load();
    choosePorts(BenchSetup::read(ini).stationPorts);
    // Five entries in sight; the list scrolls for the rest.
    const int rowHeight = qMax(m_ports->sizeHintForRow(0), m_ports->fontMetrics().height() + 2);
    m_ports->setFixedHeight(rowHeight * 5 + 2 * m_ports->frameWidth());
    applyTexts();
    applyWindowLook(this);
}

StationWindow::~StationWindow()
{
    if (m_station)
        m_station->interrupt();
}

void StationWindow::applyTexts()
{
    setWindowTitle(GetText("lang_Station_Title"));
    m_what->setText(GetText("lang_Station_What"));
    m_portsLabel->setText(GetText("lang_Station_Ports"));
    m_start->setText(GetText("lang_Station_Start"));
    m_stop->setText(GetText("lang_Station_Stop"));
    for (StationTile *t : m_tiles)
        t->applyTexts();
    showTotals();
}

void StationWindow::present()
{
    if (!m_placed) {
        m_placed = true;
        resize(sizeHint().expandedTo(QSize(640, 0)));
        keepInScreen(this);
        centerOnScreen(this);
    }
    show();
    keepInScreen(this);
    raise();
    activateWindow();
    // The chosen ports in sight, however far down the list they are.
    for (int i = 0; i < m_ports->count(); ++i)
        if (m_ports->item(i)->checkState() == Qt::Checked) {
            m_ports->scrollToItem(m_ports->item(i), QAbstractItemView::PositionAtTop);
            break;
        }
}

// The system's adapters by name, then COM1 to COM9 as the main window resolves them.
void StationWindow::fillPorts()
{
    m_ports->clear();
    auto add = [this](const QString &text, const QString &port) {
        auto *item = new QListWidgetItem(text, m_ports);
        item->setData(Qt::UserRole, port);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    };
    for (const SystemPort &p : systemPorts())
        add(p.label(), p.stablePath());
    for (int n = 1; n <= 9; ++n)
        add(QStringLiteral("COM%1").arg(n), QStringLiteral("COM%1").arg(n));
}

void StationWindow::choosePorts(const QStringList &ports)
{
    // These and no others: a port of an earlier shift is not taken along unseen.
    for (int i = 0; i < m_ports->count(); ++i)
        m_ports->item(i)->setCheckState(Qt::Unchecked);
    for (const QString &port : ports) {
        QListWidgetItem *found = nullptr;
        for (int i = 0; i < m_ports->count() && !found; ++i)
            if (m_ports->item(i)->data(Qt::UserRole).toString() == port)
                found = m_ports->item(i);
        if (!found) {
            // A port kept from before, or given by path: it stays on offer.
            found = new QListWidgetItem(port, m_ports);
            found->setData(Qt::UserRole, port);
            found->setFlags(found->flags() | Qt::ItemIsUserCheckable);
        }
        found->setCheckState(Qt::Checked);
    }
}

QStringList StationWindow::chosenPorts() const
{
    QStringList out;
    for (int i = 0; i < m_ports->count(); ++i)
        if (m_ports->item(i)->checkState() == Qt::Checked)
            out << m_ports->item(i)->data(Qt::UserRole).toString();
    return out;
}

void StationWindow::clearStation()
{
    for (StationTile *t : m_tiles)
        delete t;
    m_tiles.clear();
    m_live.reset();
    m_station.reset();
    m_fixtures.clear();
}

// While the station runs its tiles have the room: the port list goes until it stops.
void StationWindow::showRunning(bool on)
{
    m_start->setEnabled(!on);
    m_stop->setEnabled(on);
    m_what->setVisible(!on);
    m_portsLabel->setVisible(!on);
    m_ports->setVisible(!on);
    (on ? m_stop : m_start)->setFocus();
    emit runningChanged(on);
}

void StationWindow::start()
{
    if (running())
        return;
    const QStringList ports = chosenPorts();
    if (ports.isEmpty()) {
        addInfo(GetText("lang_Station_NoPort"));
        return;
    }
    // The port choice is kept for the next shift.
    RecordsClient *records = m_bench->records();
    QString why;
    const QString settings = fileBesideProgram(QStringLiteral("program.ini"));
    if (!editIniFile(settings, [&ports](IniFile &ini) { BenchSetup::writeStationPorts(ini, ports); }, &why))
        addInfo(GetText("lang_Bench_OptionsNotSaved") + settings + QStringLiteral(": ") + why);

    clearStation();
    FixtureJob job;
    job.action = FixtureJob::Write;
    job.settings = m_panel->settings();
    job.verify = m_bench->options.verify;
    job.waitBanner = true;
    job.loop = true;
    job.bench = m_bench->options;
    FixtureLine line;
    line.baud = m_pcLine->baudRateText().toInt();
    line.parity = qMax(0, m_pcLine->parityIndex());
    line.dataBits = m_pcLine->byteIndex() == 0 ? 7 : 8;
    line.stopBits = m_pcLine->stopIndex() == 1 ? 2 : 1;
    // COMn as program.ini names it now.
    IniFile ini(fileBesideProgram(QStringLiteral("program.ini")));
    ini.load();
    const QHash<QString, QString> portMap = BenchSetup::read(ini).portMap;

    m_station = std::make_unique<Station>();
    m_fixtures = BenchOpen::fixtures(ports, line, portMap, job, records, m_station.get());
    for (int i = 0; i < ports.size(); ++i) {
        const QString &port = ports.at(i);
        Fixture *f = m_fixtures.at(size_t(i)).get();
        f->line().trace = [this, port](const QString &text) {
            // The notes only: the commands of eight fixtures would bury them.
            // Nor the next unit's packet: the fixtures share one series, and
            // two fixtures naming the same next number read as one number twice.
            if (text.startsWith(QLatin1String("[")) && !text.startsWith(GetText("lang_Info_Send").trimmed())
                && !text.startsWith(GetText("lang_Info_Receive").trimmed())
                && !text.startsWith(GetText("lang_Info_NextUnit").trimmed()))
                addInfo(port + QStringLiteral(": ") + text);
        };
        // Below the name, where it is: the device behind COMn, or the path given.
        QString where = port;
        for (auto it = portMap.cbegin(); it != portMap.cend(); ++it)
            if (it.key().compare(port, Qt::CaseInsensitive) == 0)
                where = port + QStringLiteral(" = ") + it.value();
        if (where == StationTile::shortName(port))
            where.clear();
        auto *tile = new StationTile(f, where, m_tilesHost);
        m_tiles << tile;
        connect(f, &Fixture::stateChanged, tile, &StationTile::showState);
        connect(f, &Fixture::stateChanged, this, &StationWindow::showBlocked);
        connect(&f->bench(), &Bench::labelsOwedChanged, this, &StationWindow::showTotals);
    }
    fitTiles();
    connect(m_station.get(), &Station::unitDone, this, [this](Fixture *f, const UnitResult &u) {
        const int i = int(std::find_if(m_fixtures.begin(), m_fixtures.end(),
                                       [f](const std::unique_ptr<Fixture> &x) { return x.get() == f; })
                          - m_fixtures.begin());
        // A label that did not print: its unit stays passed, the tile says it.
        if (u.record.action == QLatin1String("label")) {
            if (i >= 0 && i < m_tiles.size())
                m_tiles.at(i)->showNote(GetText("lang_Tile_LabelFailed") + u.record.differences);
            addInfo(f->port() + QStringLiteral(": ") + GetText("lang_Tile_LabelFailed") + u.record.differences);
            return;
        }
        if (i >= 0 && i < m_tiles.size())
            m_tiles.at(i)->showResult(u);
        // Nothing is written while the counter or the log fails: every tile says why.
        if (!f->bench().blockedBy().isEmpty())
            for (StationTile *t : m_tiles)
                t->setStopReason(f->bench().blockedBy());
        // A unit the station could not number is no verdict of the unit's.
        const bool untouched = u.record.result == QLatin1String("database unreachable");
        QString line = f->port() + QStringLiteral(": ") + (untouched ? QString() : verdictText(u.record));
        if (u.record.number >= 0)
            line += QLatin1Char(' ') + GetText("lang_Unit_Number").arg(u.record.number);
        const QString why = reasonText(u.record);
        if (!why.isEmpty())
            line += (untouched ? QString() : QStringLiteral(" - ")) + why;
        addInfo(line);
        showTotals();
        showBlocked();
        emit unitFinished(f->port(), u.record);
    });
    connect(m_station.get(), &Station::finished, this, [this] {
        m_tick->stop();
        showRunning(false);
        for (StationTile *t : m_tiles) {
            t->showState();
            t->setStale(true);
        }
        showBlocked();
        if (m_closeWhenDone) {
            m_closeWhenDone = false;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    m_shiftStart = QDateTime::currentDateTime();
    m_live = std::make_unique<StationLive>(m_station.get(), records);
    m_station->start();
    m_tick->start();
    showRunning(running());
    showTotals();
    showBlocked();
}

QString StationWindow::bannerText() const
{
    if (!m_station)
        return QString();
    // A stop of the bench first: no unit goes on until it is mended.
    for (const auto &f : m_fixtures) {
        if (f->blockedBy().isEmpty())
            continue;
        const BenchRecord &r = f->last().record;
        if (r.result == QLatin1String("no row left")) {
            const auto &list = f->bench().options.list;
            return GetText("lang_Block_NoRow").arg(list ? QFileInfo(list->path).fileName() : r.listName);
        }
        if (r.result == QLatin1String("no number left"))
            return GetText("lang_Block_NoNumber");
        if (r.result == QLatin1String("log not writable"))
            return GetText("lang_Block_Log").arg(f->blockedBy());
        return GetText("lang_Block_Other").arg(f->blockedBy());
    }
    QStringList lines, closed;
    bool database = false;
    for (const auto &f : m_fixtures) {
        database = database || f->state() == Fixture::State::WaitingForRecords;
        if (f->state() == Fixture::State::Closed)
            closed << StationTile::shortName(f->port());
    }
    if (database)
        lines << GetText("lang_Block_Database");
    if (!closed.isEmpty())
        lines << GetText("lang_Block_Ports").arg(closed.join(QStringLiteral(", ")));
    if (lines.isEmpty() && !m_station->running())
        lines << GetText("lang_Block_Stopped");
    return lines.join(QLatin1Char('\n'));
}

void StationWindow::showBlocked()
{
    const QString text = bannerText();
    if (text == m_banner->text() && m_banner->isVisible() == !text.isEmpty())
        return;
    m_banner->setText(text);
    // Amber while something holds the station up; grey once it was only stopped.
    const bool stopped = m_station && !m_station->running() && text == GetText("lang_Block_Stopped");
    QPalette p = m_banner->palette();
    p.setColor(QPalette::Window, stopped ? StationTile::idleColour() : kBlockedColour);
    p.setColor(QPalette::WindowText, Qt::black);
    m_banner->setPalette(p);
    const bool change = m_banner->isVisible() == text.isEmpty();
    m_banner->setVisible(!text.isEmpty());
    // A banner takes lines from the information area, not the window from the screen.
    if (change && isVisible())
        fitHeight();
}

// Tiles in as many columns as the screen has room for (four at most),
// the window grown to show them, within the screen; the rest scrolls.
void StationWindow::fitTiles()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QMargins frame = frameMargins(this);
    const QMargins inner = layout()->contentsMargins();
    const int room = (screen ? screen->availableGeometry().width() : 1024) - frame.left() - frame.right()
                     - inner.left() - inner.right() - m_scroll->verticalScrollBar()->sizeHint().width();
    const int fit = qMax(1, (room + kSpacing) / (kTileWidth + kSpacing));
    m_columns = std::min({int(m_tiles.size()), kColumns, fit});
    // Shown now: a tile added to a window on the screen would otherwise show
    // (and take its room) only later, after the window has taken its size.
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_grid->addWidget(m_tiles.at(i), i / m_columns, i % m_columns);
        m_tiles.at(i)->show();
    }
    m_scroll->show();
    m_what->hide();
    m_portsLabel->hide();
    m_ports->hide();
    // The layout asks the area again: it holds other tiles than at the last start.
    m_tilesHost->updateGeometry();
    m_scroll->updateGeometry();
    // Laid out anew at every start: as wide as the tiles may use (within the
    // screen), then as high as they need.
    const bool centred = screen
                         && (frameGeometry().center() - screen->availableGeometry().center()).manhattanLength() < 40;
    const int wide = m_columns * kTileWidest + (m_columns - 1) * kSpacing + inner.left() + inner.right()
                     + m_scroll->verticalScrollBar()->sizeHint().width();
    m_scroll->setMinimumHeight(0);
    layout()->activate();
    const int most = screen ? screen->availableGeometry().width() - frame.left() - frame.right() : 1024;
    resize(qMin(most, qMax(sizeHint().width(), wide)), height());
    fitHeight();
    if (centred)
        centerOnScreen(this);
    sizeTiles();
}

// The tiles come first: the information area gives up lines (down to its
// least) before a row of tiles goes out of sight; never taller than the screen.
void StationWindow::fitHeight()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || !m_scroll->isVisible())
        return;
    const QMargins frame = frameMargins(this);
    const int most = screen->availableGeometry().height() - frame.top() - frame.bottom();
    m_scroll->setMinimumHeight(0);
    layout()->activate();
    // What the rest wants at this width (wrapped lines included), the information area at its least.
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    const int rest = wanted - m_scroll->sizeHint().height() - (m_info->sizeHint().height() - m_info->minimumHeight());
    m_scroll->setMinimumHeight(qBound(0, most - rest, m_scroll->sizeHint().height()));
    layout()->activate();
    resize(width(), qMin(most, qMax(minimumSizeHint().height(), sizeHint().height())));
    keepInScreen(this);
    sizeTiles();
}

void StationWindow::sizeTiles()
{
    const int room = m_scroll->viewport()->width();
    const int width = qBound(kTileWidth, (room - (m_columns - 1) * kSpacing) / m_columns, kTileWidest);
    for (StationTile *t : m_tiles)
        t->setFixedWidth(width);
}

bool StationWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        sizeTiles();
    return QDialog::eventFilter(watched, event);
}

void StationWindow::stop()
{
    if (m_station)
        m_station->stop();
}

bool StationWindow::unitsInProgress() const
{
    for (const auto &f : m_fixtures) {
        const Fixture::State st = f->state();
        if (st == Fixture::State::Writing || st == Fixture::State::Verifying || st == Fixture::State::Reading
            || st == Fixture::State::FindingSpeed)
            return true;
    }
    return false;
}

void StationWindow::interrupt()
{
    if (m_station)
        m_station->interrupt();
}

void StationWindow::closeWhenDone()
{
    m_closeWhenDone = true;
    stop();
}

void StationWindow::reject()
{
    if (!running()) {
        QDialog::reject();
        return;
    }
    if (askYesNo(this, GetText("lang_Station_AskStop")) && running())
        closeWhenDone();
}

// New lines are followed unless the operator scrolled back to read.
void StationWindow::addInfo(const QString &text)
{
    // Whether to follow is the operator's last scroll, not where the bar
    // stands now: old lines dropped at the top, or a window hidden between
    // shifts, move the bar without anyone scrolling.
    m_info->appendPlainText(text);
    if (m_followInfo)
        m_info->verticalScrollBar()->setValue(m_info->verticalScrollBar()->maximum());
}

void StationWindow::showTotals()
{
    const Tally tally = m_station ? m_station->tally() : Tally();
    m_total->setText(GetText("lang_Station_Total") + tally.text());
    // What the records last said, never a question asked now.
    QStringList parts;
    if (m_shiftStart.isValid()) {
        parts << GetText("lang_Shift_Since").arg(QLocale().toString(m_shiftStart.time(), QLocale::ShortFormat));
        // Units the station wrote; at least a minute, so the first unit is no rate of sixty an hour.
        const qint64 seconds = qMax<qint64>(60, m_shiftStart.secsTo(QDateTime::currentDateTime()));
        parts << GetText("lang_Shift_PerHour").arg(qRound(double(tally.passed + tally.failed) * 3600.0 / double(seconds)));
    }
    const BenchOptions &o = m_bench->options;
    RecordsClient *records = m_bench->records();
    if (records && o.numbering) {
        const qint64 next = records->knownNext(o.pattern);
        if (next >= 0)
            parts << GetText("lang_Shift_NumbersLeft").arg(qMax<qint64>(0, largestNumber(o.pattern) - next + 1));
    }
    if (records && o.list) {
        const int left = records->knownRowsLeft(o.list->path);
        if (left >= 0)
            parts << GetText("lang_Shift_RowsLeft").arg(QFileInfo(o.list->path).fileName()).arg(left);
    }
    int owed = 0;
    for (const auto &f : m_fixtures)
        owed += f->bench().labelsOwed();
    if (owed > 0)
        parts << GetText("lang_Tile_Owed").arg(owed);
    m_shift->setFullText(parts.join(QStringLiteral("  ·  ")));
}

void StationWindow::closeEvent(QCloseEvent *e)
{
    // Units in progress are finished first; the window closes once the station is done.
    if (running()) {
        closeWhenDone();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
