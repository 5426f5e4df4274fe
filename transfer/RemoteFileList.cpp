/*
 * Wraps a check-list model and numbers its rows from 1, checking each number and turning it into
 * the model's 0-based index before every read.
 */
#include "transfer/RemoteFileList.h"

#include "base/ErrorReport.h"

namespace {

// A row that does not exist is an unexpected failure.
void RequireRow(int row, int count) {
    // On an empty list every row fails here, since count is 0.
    if (row < 1 || row > count)
        throw UnexpectedFailure(QStringLiteral("Invalid row number: %1").arg(row));
}

}  // namespace

RemoteFileList::RemoteFileList() : model_(QStringLiteral("Excel File(s)"), nullptr) {}

int RemoteFileList::RowCount() const {
    return model_.rowCount();
}

QString RemoteFileList::TextAt(int row) const {
    RequireRow(row, RowCount());
    return model_.Text(row - 1);
}

bool RemoteFileList::IsTicked(int row) const {
    RequireRow(row, RowCount());
    return model_.IsChecked(row - 1);
}

void RemoteFileList::Clear() {
    model_.Clear();
}

void RemoteFileList::Add(const QString& text) {
    CheckListModel::Rows row;
    // An empty folder in front of the name, so the row's text is exactly `text`.
    row.Add(QStringView(), text);
    model_.Append(row);
}

void RemoteFileList::AddAll(Rows& rows) {
    model_.Append(rows);
}
