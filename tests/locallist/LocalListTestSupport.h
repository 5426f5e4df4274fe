#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "locallist/LocalFileList.h"
#include "tests/support/ModelView.h"

// The local list and a real list view showing it.
struct ListOnView {
    QStringList Paths() const {
        QStringList paths;
        for (int row = 1; row <= list.RowCount(); ++row) {
            paths << list.PathAt(row);
        }
        return paths;
    }
    LocalFileList list;
    ModelView view{list.Model()};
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
