#include "StationWindow.h"
#include "Catalogue.h"
#include "IniFile.h"
#include "Panel.h"
#include "Paths.h"
#include "SystemPorts.h"
#include "FileLock.h"
#include "ResultText.h"
#include "WindowLook.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kStation = QStringLiteral("Station");
constexpr int kInfoLines = 200;   // the information area keeps the last lines only
}

StationTile::StationTile(Fixture *fixture, QWidget *parent) : QWidget(parent), m_fixture(fixture)
{
    setObjectName(QStringLiteral("tile_") + fixture->port());
    setAutoFillBackground(true);
    auto *box = new QVBoxLayout(this);
    port = new QLabel(fixture->port(), this);
    state = new QLabel(this);
    verdict = new QLabel(this);
    detail = new QLabel(this);
    counts = new QLabel(this);
    port->setObjectName(QStringLiteral("lbl_TilePort"));
    state->setObjectName(QStringLiteral("lbl_TileState"));
    verdict->setObjectName(QStringLiteral("lbl_TileVerdict"));
    detail->setObjectName(QStringLiteral("lbl_TileDetail"));
    counts->setObjectName(QStringLiteral("lbl_TileCounts"));
    QFont big = verdict->font();
    big.setPointSize(36);
    big.setBold(true);
    verdict->setFont(big);
    verdict->setAlignment(Qt::AlignCenter);
    verdict->setMinimumHeight(QFontMetrics(big).height() + 16);
    verdict->setAutoFillBackground(true);
    QFont mid = port->font();
    mid.setPointSize(mid.pointSize() + 4);
    mid.setBold(true);
    port->setFont(mid);
    detail->setWordWrap(true);
    for (QLabel *l : {port, state, detail, counts})
        l->setTextFormat(Qt::PlainText);
    box->addWidget(port);
    box->addWidget(state);
    box->addWidget(verdict);
    box->addWidget(detail);
    box->addWidget(counts);
    setMinimumWidth(260);
    applyTexts();
}

void StationTile::showState()
{
    int step = m_fixture->step();
    switch (m_fixture->state()) {
    case Fixture::State::Closed: state->setText(GetText("lang_Station_Closed")); break;
    case Fixture::State::Waiting: state->setText(GetText("lang_Station_Waiting")); break;
    case Fixture::State::FindingSpeed: state->setText(GetText("lang_Station_FindingSpeed")); break;
    case Fixture::State::Writing: state->setText(GetText("lang_Station_Writing").arg(step)); break;
    case Fixture::State::Verifying: state->setText(GetText("lang_Station_Verifying")); break;
    case Fixture::State::Reading: state->setText(GetText("lang_Station_Reading")); break;
    case Fixture::State::Done:
        state->setText(m_stopReason.isEmpty() ? GetText("lang_Station_Stopped") : GetText("lang_Bench_Blocked") + m_stopReason);
        break;
    }
    // The last result is held until the next unit starts.
    const bool unitStarted = m_fixture->state() == Fixture::State::Writing
                             || m_fixture->state() == Fixture::State::Reading
                             || m_fixture->state() == Fixture::State::FindingSpeed;
    if (unitStarted && m_hasResult) {
        m_hasResult = false;
        verdict->setText(QString());
        verdict->setPalette(palette());
        detail->clear();
    }
}

void StationTile::setStopReason(const QString &why)
{
    m_stopReason = why;
    showState();
}

void StationTile::showResult(const UnitResult &u)
{
    m_hasResult = true;
    m_last = u;
    applyTexts();
}

void StationTile::applyTexts()
{
    showState();
    counts->setText(GetText("lang_Counts")
                        .arg(m_fixture->passed())
                        .arg(m_fixture->failed())
                        .arg(yieldText(m_fixture->passed(), m_fixture->failed())));
    if (!m_hasResult)
        return;
    verdict->setText(verdictText(m_last.record));
    QPalette p = verdict->palette();
    p.setColor(QPalette::Window, m_last.passed() ? QColor(0x1b, 0x8a, 0x2f) : QColor(0xc6, 0x28, 0x28));
    p.setColor(QPalette::WindowText, Qt::white);
    verdict->setPalette(p);
    QStringList lines;
    if (m_last.record.number >= 0)
        lines << GetText("lang_Unit_Number").arg(m_last.record.number);
    if (!m_last.record.unitId.isEmpty())
        lines << m_last.record.unitId;
    const QString why = reasonText(m_last.record);
    if (!why.isEmpty())
        lines << why;
    detail->setText(lines.join(QLatin1Char('\n')));
}

StationWindow::StationWindow(Panel *panel, const CommView *pcLine, const Bench *bench, QWidget *parent)
    : QDialog(parent), m_panel(panel), m_pcLine(pcLine), m_bench(bench)
{
    setObjectName(QStringLiteral("Tfrm_Station"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *top = new QVBoxLayout(this);
    m_what = new QLabel(this);
    m_what->setWordWrap(true);
    top->addWidget(m_what);

    auto *row = new QHBoxLayout;
    m_portsLabel = new QLabel(this);
    m_ports = new QListWidget(this);
    m_ports->setObjectName(QStringLiteral("lst_StationPorts"));
    m_ports->setMaximumHeight(110);
    m_portsLabel->setBuddy(m_ports);
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("btn_StationStart"));
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("btn_StationStop"));
    m_stop->setEnabled(false);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    row->addWidget(m_portsLabel, 0, Qt::AlignTop);
    row->addWidget(m_ports, 1);
    row->addLayout(buttons);
    top->addLayout(row);

    m_grid = new QGridLayout;
    top->addLayout(m_grid, 1);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lbl_StationTotal"));
    QFont f = m_total->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    m_total->setFont(f);
    top->addWidget(m_total);
    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("memo_StationInfo"));
    m_info->setReadOnly(true);
    m_info->setMaximumBlockCount(kInfoLines);
    m_info->setTabChangesFocus(true);
    m_info->setMaximumHeight(140);
    top->addWidget(m_info);

    connect(m_start, &QPushButton::clicked, this, &StationWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &StationWindow::stop);
    fillPorts();
    IniFile ini(fileBesideProgram(QStringLiteral("program.ini")));
    ini.load();
    choosePorts(ini.readString(kStation, QStringLiteral("Ports"), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts));
    applyTexts();
    resize(720, 560);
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
    m_station.reset();
    m_fixtures.clear();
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
    Records *records = m_bench->records();
    QString why;
    const QString settings = fileBesideProgram(QStringLiteral("program.ini"));
    if (!editIniFile(settings, [&ports](IniFile &ini) {
            ini.writeString(kStation, QStringLiteral("Ports"), ports.join(QLatin1Char(',')));
        }, &why))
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
    IniFile ini(fileBesideProgram(QStringLiteral("program.ini")));
    ini.load();
    const QHash<QString, QString> portMap = ini.section(QStringLiteral("Ports"));

    m_station = std::make_unique<Station>();
    const int columns = ports.size() <= 4 ? int(ports.size()) : 4;
    for (int i = 0; i < ports.size(); ++i) {
        const QString port = ports.at(i);
        m_fixtures.push_back(std::make_unique<Fixture>(port, line, portMap, job, records));
        Fixture *f = m_fixtures.back().get();
        f->line().trace = [this, port](const QString &text) {
            // The notes only: the commands of eight fixtures would bury them.
            if (text.startsWith(QLatin1String("[")) && !text.startsWith(GetText("lang_Info_Send").trimmed())
                && !text.startsWith(GetText("lang_Info_Receive").trimmed()))
                addInfo(port + QStringLiteral(": ") + text);
        };
        auto *tile = new StationTile(f, this);
        m_tiles << tile;
        m_grid->addWidget(tile, i / columns, i % columns);
        connect(f, &Fixture::stateChanged, tile, &StationTile::showState);
        m_station->add(f);
    }
    connect(m_station.get(), &Station::unitDone, this, [this](Fixture *f, const UnitResult &u) {
        const int i = int(std::find_if(m_fixtures.begin(), m_fixtures.end(),
                                       [f](const std::unique_ptr<Fixture> &x) { return x.get() == f; })
                          - m_fixtures.begin());
        if (i >= 0 && i < m_tiles.size())
            m_tiles.at(i)->showResult(u);
        // Nothing is written while the counter or the log fails: every tile says why.
        if (!f->bench().blockedBy().isEmpty())
            for (StationTile *t : m_tiles)
                t->setStopReason(f->bench().blockedBy());
        QString line = f->port() + QStringLiteral(": ") + verdictText(u.record);
        if (u.record.number >= 0)
            line += QLatin1Char(' ') + GetText("lang_Unit_Number").arg(u.record.number);
        const QString why = reasonText(u.record);
        if (!why.isEmpty())
            line += QStringLiteral(" - ") + why;
        addInfo(line);
        showTotals();
    });
    connect(m_station.get(), &Station::finished, this, [this] {
        m_start->setEnabled(true);
        m_stop->setEnabled(false);
        m_ports->setEnabled(true);
        for (StationTile *t : m_tiles)
            t->showState();
    });
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
    m_ports->setEnabled(false);
    m_stop->setFocus();
    m_station->start();
    showTotals();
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

void StationWindow::addInfo(const QString &text)
{
    m_info->appendPlainText(text);
}

void StationWindow::showTotals()
{
    const int passed = m_station ? m_station->passed() : 0;
    const int failed = m_station ? m_station->failed() : 0;
    m_total->setText(GetText("lang_Station_Total") + GetText("lang_Counts").arg(passed).arg(failed).arg(yieldText(passed, failed)));
}

void StationWindow::closeEvent(QCloseEvent *e)
{
    // Units in progress are finished first; the window closes once the station is done.
    if (running()) {
        stop();
        connect(m_station.get(), &Station::finished, this, &QDialog::close, Qt::UniqueConnection);
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
