#include "transfer/RemoteFileList.h"

#include <QTreeWidget>

#include "base/ErrorReport.h"

namespace {
// The item of row `row` (from 1); a row that does not exist is an unexpected failure.
QTreeWidgetItem* Row(const QTreeWidget* view, int row) {
    QTreeWidgetItem* item = row >= 1 ? view->topLevelItem(row - 1) : nullptr;
    if (item == nullptr) {
        throw UnexpectedFailure(QStringLiteral("Invalid row number: %1").arg(row));
    }
    return item;
}
}  // namespace

RemoteFileList::RemoteFileList(QTreeWidget* view) : view_(view) {}

int RemoteFileList::RowCount() const {
    return view_->topLevelItemCount();
}

QString RemoteFileList::TextAt(int row) const {
    return Row(view_, row)->text(0);
}

bool RemoteFileList::IsTicked(int row) const {
    return Row(view_, row)->checkState(0) == Qt::Checked;
}

void RemoteFileList::Clear() {
    view_->clear();
}

void RemoteFileList::Add(const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Without an explicit state the view draws no check box at all.
    item->setCheckState(0, Qt::Unchecked);
    view_->addTopLevelItem(item);
}
