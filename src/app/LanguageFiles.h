#pragma once
#include <QIdentityProxyModel>

// The file list's sizes, kinds and dates in the window's language: the
// list itself writes them as the system's locale has them.
class LanguageFiles : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override;
};
