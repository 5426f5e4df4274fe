/*
 * A flat two-column Qt table model holds the list's rows (path and status) in a vector, and
 * LocalFileList wraps it with row numbers from 1. Every change goes through the model's begin/end
 * or dataChanged signals, so attached views follow it. LocalFileList's accessors convert row
 * numbers through ModelRow, which throws for a missing row; the model's own row methods do no
 * checking.
 */
#include "locallist/LocalFileList.h"

#include "base/ErrorReport.h"

LocalFileModel::LocalFileModel(QObject* parent) : QAbstractTableModel(parent) {}

int LocalFileModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LocalFileModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant LocalFileModel::data(const QModelIndex& index, int role) const {
    // Other roles, and indexes that are out of range or not from this model, give an empty value.
    if ((role != Qt::DisplayRole && role != Qt::EditRole) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return index.column() == 0 ? Path(index.row()) : Status(index.row());
}

Qt::ItemFlags LocalFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // There is no ItemIsEditable flag, so views show the cells without letting them be edited.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant LocalFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return QStringLiteral("Excel File(s)");
        if (section == 1)
            return QStringLiteral("Status");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void LocalFileModel::SetStatus(int row, const QString& text) {
    QString& status = rows_[static_cast<size_t>(row)].status;
    // An unchanged text emits nothing.
    if (status == text)
        return;
    status = text;
    // Only the text of the status cell changed: a view need not measure the row again.
    const QModelIndex cell = index(row, 1);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

void LocalFileModel::Append(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const int first = static_cast<int>(rows_.size());
    // With 5 rows and 3 paths, rows 5 to 7 are announced.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    // No reserve for just these rows: a folder scan appends folder by folder, and an exact
    // reserve each time would copy every row at every folder.
    for (const QString& path : paths)
        rows_.push_back({path, QString()});
    endInsertRows();
}

void LocalFileModel::Remove(int row) {
    // The row must exist; RemoveSelected checks it before calling.
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void LocalFileModel::Clear() {
    // A reset tells views once, whatever the number of rows.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int LocalFileList::ModelRow(int row) const {
    // With 3 rows, rows 1 to 3 map to 0 to 2; row 0 or row 4 throws.
    if (row < 1 || row > RowCount()) {
        throw UnexpectedFailure(QStringLiteral("Invalid row number: %1").arg(row));
    }
    return row - 1;
}

void LocalFileList::AddFile(const QString& path) {
    model_.Append(QStringList{path});
}

void LocalFileList::AddFiles(const QStringList& paths) {
    model_.Append(paths);
}

void LocalFileList::RemoveSelected(int current) {
    // Unlike ModelRow, this passes over a missing row without throwing.
    if (current >= 1 && current <= RowCount()) {
        model_.Remove(current - 1);
    }
}

void LocalFileList::ClearAll() {
    model_.Clear();
}

int LocalFileList::RowCount() const {
    return model_.rowCount();
}

QString LocalFileList::PathAt(int row) const {
    return model_.Path(ModelRow(row));
}

QString LocalFileList::StatusAt(int row) const {
    return model_.Status(ModelRow(row));
}

void LocalFileList::SetStatusAt(int row, const QString& text) {
    model_.SetStatus(ModelRow(row), text);
}
