#pragma once
#include <QDialog>
#include <functional>
#include <memory>

class QTimer;
namespace Ui { class UnitListDialog; }

// Bench -> Unit list...: the list's path (empty: none), with a preview of
// what it holds. check reads it whole before the dialog closes; on a fault
// the dialog stays open and shows them.
class UnitListDialog : public QDialog
{
    Q_OBJECT
public:
    using Check = std::function<bool(const QString &path, QString *why)>;
    UnitListDialog(const QString &path, Check check, QWidget *parent = nullptr);
    ~UnitListDialog() override;

    QString path() const;

public slots:
    void accept() override;

private:
    void showPreview();

    std::unique_ptr<Ui::UnitListDialog> ui;
    Check m_check;
    QTimer *m_settle;
};
