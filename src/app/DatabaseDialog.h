#pragma once
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class DatabaseDialog; }

// Bench -> Database...: where numbers and records are kept when several
// stations share them. An empty URL keeps them in the settings folder.
struct DatabaseChoice {
    QString url, station;
};

class DatabaseDialog : public QDialog
{
    Q_OBJECT
public:
    // tryIt is asked before the dialog closes (the URL holds no password, the
    // database can be used; dialog: to ask a question over); the dialog stays
    // open, with its reason, when it says no.
    using Trial = std::function<bool(QWidget *dialog, const DatabaseChoice &, QString *why)>;
    DatabaseDialog(const DatabaseChoice &choice, Trial tryIt, QWidget *parent = nullptr);
    ~DatabaseDialog() override;

    DatabaseChoice choice() const;

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui::DatabaseDialog> ui;
    Trial m_tryIt;
};
