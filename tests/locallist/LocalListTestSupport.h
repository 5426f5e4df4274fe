#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTreeWidget>

#include "locallist/LocalFileList.h"

// A real list view with the two columns of the main window's local list, and the list on it.
struct ListOnView {
    ListOnView() : list(&view) { view.setColumnCount(2); }
    QStringList Paths() const {
        QStringList paths;
        for (int row = 1; row <= list.RowCount(); ++row) {
            paths << list.PathAt(row);
        }
        return paths;
    }
    QTreeWidget view;
    LocalFileList list;
};

// Creates an empty file (and its folders) at `root` + "/" + `relative`; returns its full path.
inline QString MakeFile(const QString& root, const QString& relative) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    return path;
}
