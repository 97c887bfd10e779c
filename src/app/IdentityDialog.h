#pragma once
#include <QDialog>
#include <memory>

struct BenchOptions;
namespace Ui { class IdentityDialog; }

// Bench -> Unit identity...: the query sent to each unit before its write,
// what of its reply is the identity, and whether a unit back for re-work
// gets a new number. OK is refused, with the reason, for a rule that would
// find no identity.
class IdentityDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IdentityDialog(const BenchOptions &options, QWidget *parent = nullptr);
    ~IdentityDialog() override;

    // The dialog's choice into options.
    void store(BenchOptions *options) const;

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui::IdentityDialog> ui;
};
