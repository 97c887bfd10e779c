#pragma once
#include <QList>
#include <QString>
#include <functional>

// A serial port the system has, as a person would recognise it.
struct SystemPort {
    QString device;         // /dev/ttyUSB0
    QString byId;           // /dev/serial/by-id/usb-FTDI_..., where the system has one
    QString description;    // product
    QString manufacturer;
    // The path to open and to keep: the by-id link survives a new ttyUSB number.
    QString stablePath() const { return byId.isEmpty() ? device : byId; }
    // "ttyUSB0 - FT232R USB UART (FTDI)"
    QString label() const;
};

// The system's serial ports in natural order (ttyS2 before ttyS10).
QList<SystemPort> systemPorts();
// Where by-id links are looked for (/dev/serial/by-id); tests point it elsewhere.
void setByIdFolder(const QString &folder);
// Replaces the system's list (tests stand pseudo-terminals in for adapters).
void setSystemPortSource(std::function<QList<SystemPort>()> source);

// Natural order of device paths: runs of digits compare as numbers.
bool naturalLess(const QString &a, const QString &b);
