#pragma once
#include "BenchSetup.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class LabelsDialog; }

// Bench -> Labels...: a label for each unit that passes, from a template
// file (or a PDF of a size, "50x30mm"), through a print command.

// check is asked before the dialog closes on a choice with a command; the
// dialog stays open, with its reason, when it says no.
class LabelsDialog : public QDialog
{
    Q_OBJECT
public:
    using Check = std::function<bool(const LabelChoice &, QString *why)>;
    LabelsDialog(const LabelChoice &choice, Check check, QWidget *parent = nullptr);
    ~LabelsDialog() override;

    LabelChoice choice() const;

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui::LabelsDialog> ui;
    Check m_check;
};
