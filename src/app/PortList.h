#pragma once
#include <QObject>

class IniFile;
class QComboBox;

// The PC-port list of the main window. It offers COM1 to COM9, as on
// Windows, and on Linux and other POSIX systems also the serial ports the
// system has, by a name a person recognises; it is refreshed each time it is
// opened. A system port is kept in program.ini ([Com] Device) by its stable
// path, so the same adapter comes back after its /dev/ttyUSBn number changed.
class PortList : public QObject
{
public:
    explicit PortList(QComboBox *list, QObject *parent = nullptr);

    // The port to open for the current item: a device path, or "COMn".
    QString currentPort() const;
    void refresh();
    void load(const IniFile &ini);   // after the specified keys were read; refresh() lists the system's ports
    void save(IniFile &ini) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *m_list;
    QString m_kept;   // the Device key as read
};
