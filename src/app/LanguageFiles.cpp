/*
 * Rewrites the display text of a QFileSystemModel's columns 1 to 3 through QLocale and the
 * catalogue; a folder's size, a file's kind and every other role or column keep the source's text.
 */
#include "LanguageFiles.h"
#include "Catalogue.h"

#include <QFileSystemModel>
#include <QLocale>

QVariant LanguageFiles::data(const QModelIndex &index, int role) const
{
    auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
        return QIdentityProxyModel::data(index, role);
    // QFileSystemModel knows only its own indexes.
    const QModelIndex at = mapToSource(index);
    const QLocale locale;
    switch (index.column()) {
    case 1:
        if (!files->isDir(at))
            return locale.formattedDataSize(files->size(at));
        break;
    case 2:
        if (files->isDir(at))
            return GetText("lang_File_Folder");
        break;
    case 3: return locale.toString(files->lastModified(at), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
}
