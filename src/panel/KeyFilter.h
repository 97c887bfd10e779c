#pragma once
#include <QChar>
#include <QObject>

// Numeric fields take digits, "." and backspace; any other typed character
// comes back as the zero character and is dropped.
QChar edt_WaitTimeKeyPress(QChar key);

// Applies edt_WaitTimeKeyPress to the typed characters of the widgets it watches.
class NumericKeyFilter : public QObject
{
public:
    using QObject::QObject;
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
