#include "PortList.h"
#include "IniFile.h"
#include "SystemPorts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>

namespace {
constexpr int kComItems = 9;   // COM1 .. COM9
const QString kCom = QStringLiteral("Com");
const QString kDevice = QStringLiteral("Device");
}

PortList::PortList(QComboBox *list, QObject *parent) : QObject(parent), m_list(list)
{
#ifndef Q_OS_WIN
    list->installEventFilter(this);
#endif
}

QString PortList::currentPort() const
{
    const QString path = m_list->currentData().toString();
    return path.isEmpty() ? m_list->currentText() : path;
}

// The list is made anew just before it opens: an adapter plugged in while
// the tool runs is there, one pulled out is gone (unless it is the chosen one).
bool PortList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::MouseButtonPress) {
            refresh();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(event);
            if (k->key() == Qt::Key_F4 || k->key() == Qt::Key_Space
                || ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && (k->modifiers() & Qt::AltModifier)))
                refresh();
        }
    }
    return QObject::eventFilter(watched, event);
}

void PortList::refresh()
{
#ifndef Q_OS_WIN
    const QString chosen = m_list->currentData().toString();
    const int chosenIndex = m_list->currentIndex();
    while (m_list->count() > kComItems)
        m_list->removeItem(kComItems);
    int select = chosenIndex < kComItems ? chosenIndex : -1;
    for (const SystemPort &p : systemPorts()) {
        m_list->addItem(p.label(), p.stablePath());
        // The full path, and the stable name where there is one, for whoever needs to tell twins apart.
        m_list->setItemData(m_list->count() - 1, p.byId.isEmpty() ? p.device : p.device + QLatin1Char('\n') + p.byId,
                            Qt::ToolTipRole);
        if (!chosen.isEmpty() && (p.stablePath() == chosen || p.device == chosen
                                  || QFileInfo(p.device).canonicalFilePath() == QFileInfo(chosen).canonicalFilePath()))
            select = m_list->count() - 1;
    }
    if (select < 0 && !chosen.isEmpty()) {
        // The chosen adapter is away; it stays chosen, and says so.
        m_list->addItem(QFileInfo(chosen).fileName() + QStringLiteral(" (?)"), chosen);
        select = m_list->count() - 1;
    }
    m_list->setCurrentIndex(select);
#endif
}

void PortList::load(const IniFile &ini)
{
    m_kept = ini.readString(kCom, kDevice, QString());
#ifndef Q_OS_WIN
    // The system's ports are listed by refresh(), after the window's first
    // drawing: finding them is not needed to show it.
    if (!m_kept.isEmpty()) {
        m_list->addItem(QFileInfo(m_kept).fileName(), m_kept);
        m_list->setCurrentIndex(m_list->count() - 1);
    }
#endif
}

void PortList::save(IniFile &ini) const
{
    const QString device = m_list->currentData().toString();
    if (!device.isEmpty() || !m_kept.isEmpty())
        ini.writeString(kCom, kDevice, device);
}
