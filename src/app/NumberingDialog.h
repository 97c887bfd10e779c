#pragma once
#include <QDialog>
#include <memory>

namespace Ui { class NumberingDialog; }

// Bench -> Unit numbering...: whether each unit gets a registration packet
// of its own, its pattern, and the next number. The example under them is
// the packet the next unit gets; OK waits for a number and, with numbering
// on, a pattern that makes a packet of it.
class NumberingDialog : public QDialog
{
    Q_OBJECT
public:
    // next: the counter as the records hold it; source: where the numbers come from.
    NumberingDialog(bool numbering, const QString &pattern, qint64 next, const QString &source, QWidget *parent = nullptr);
    ~NumberingDialog() override;

    bool numbering() const;
    QString pattern() const;
    QString nextNumber() const;

private:
    void preview();

    std::unique_ptr<Ui::NumberingDialog> ui;
};
