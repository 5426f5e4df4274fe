#include "shell/FileDropList.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <algorithm>

FileDropList::FileDropList(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    // The header only names the columns: a click on it does nothing, as in a list of items.
    header()->setSectionsClickable(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

QStringList FileDropList::DroppedPaths(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return {};
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        QString path = QDir::toNativeSeparators(url.toLocalFile());
        // A folder dragged as "file:///data/" stands for the folder "/data".
        while (path.size() > 1 && path.endsWith(QDir::separator())) {
            path.chop(1);
        }
        paths << path;
    }
    return paths;
}

int FileDropList::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void FileDropList::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void FileDropList::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileDropList::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT filesDropped(paths);
}

void FileDropList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

void FileDropList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        Q_EMIT deletePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileDropList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // An upload writes its row's status text about a hundred times per file. When that is the
    // first row, the tree view works out the height of every row again from the first row's
    // texts, shaping each column's text, which more than doubled what an upload's status changes
    // cost.
    // Every row here is one line of text in the list's font, so a text changed outside the path
    // column cannot change a row's height: the changed cells are only repainted.
    const bool textOnly = !roles.isEmpty() && std::all_of(roles.cbegin(), roles.cend(), [](int r) {
        return r == Qt::DisplayRole || r == Qt::EditRole;
    });
    if (textOnly && topLeft.column() > 0 && topLeft.parent() == bottomRight.parent()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}
