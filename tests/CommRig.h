#pragma once
// The serial port as the tool drives it, on a pseudo-terminal whose far end
// the test plays.
#include "Comm.h"
#include "PtyPair.h"

#include <QStringList>

// The window side of the port toggle, as plain data.
class View : public CommView
{
public:
    QString comNameText() const override { return name; }
    QString baudRateText() const override { return baud; }
    int parityIndex() const override { return parity; }
    int byteIndex() const override { return dataBits; }
    int stopIndex() const override { return stop; }
    void setComCaption(const QString &c) override { caption = c; }
    void setComPicture(bool open) override { pictureOpen = open; }
    void addInfo(const QString &t) override { lines << t; }

    QString name, baud = QStringLiteral("115200"), caption;
    int parity = 0, dataBits = 1, stop = 0;   // list indexes
    bool pictureOpen = false;
    QStringList lines;
};

// A port on a pseudo-terminal, opened through the window-side lists.
struct Rig {
    explicit Rig(const QString &baud = QStringLiteral("115200"))
    {
        view.name = pty.path();
        view.baud = baud;
        comm.OpenComm();
    }
    PtyPair pty;
    View view;
    Comm comm{&view};
};
