#include "locallist/LocalFileList.h"

#include <QTreeWidget>

#include "base/ErrorReport.h"

namespace {
QTreeWidgetItem* RowItem(QTreeWidget* view, int row) {
    if (row < 1 || row > view->topLevelItemCount()) {
        throw UnexpectedFailure(QStringLiteral("Invalid row number: %1").arg(row));
    }
    return view->topLevelItem(row - 1);
}

// A row holding its path; its status stays unset (an empty text) until an upload writes one. Made
// from a list of both texts, with an empty status value, the rows made a large folder scan about
// 6% slower.
QTreeWidgetItem* NewRow(const QString& path) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, path);
    return item;
}
}  // namespace

LocalFileList::LocalFileList(QTreeWidget* view) : view_(view) {}

void LocalFileList::AddFile(const QString& path) {
    view_->addTopLevelItem(NewRow(path));
}

void LocalFileList::AddFiles(const QStringList& paths) {
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths) {
        items << NewRow(path);
    }
    view_->addTopLevelItems(items);
}

void LocalFileList::RemoveSelected() {
    QTreeWidgetItem* current = view_->currentItem();
    if (current == nullptr) {
        return;
    }
    const int index = view_->indexOfTopLevelItem(current);
    if (index < 0) {
        return;
    }
    delete view_->takeTopLevelItem(index);
}

void LocalFileList::ClearAll() {
    view_->clear();
}

int LocalFileList::RowCount() const {
    return view_->topLevelItemCount();
}

QString LocalFileList::PathAt(int row) const {
    return RowItem(view_, row)->text(0);
}

QString LocalFileList::StatusAt(int row) const {
    return RowItem(view_, row)->text(1);
}

void LocalFileList::SetStatusAt(int row, const QString& text) {
    RowItem(view_, row)->setText(1, text);
}
