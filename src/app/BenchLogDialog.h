#pragma once
#include <QDialog>
#include <memory>

namespace Ui { class BenchLogDialog; }

// Bench -> Bench log...: a CSV line per attempt into a file. A log that is
// switched on must take lines now: OK is refused, with the reason, until it does.
class BenchLogDialog : public QDialog
{
    Q_OBJECT
public:
    BenchLogDialog(bool on, const QString &path, const QString &title, QWidget *parent = nullptr);
    ~BenchLogDialog() override;

    bool logOn() const;
    QString path() const;

public slots:
    void accept() override;

private:
    void choose();

    std::unique_ptr<Ui::BenchLogDialog> ui;
};
