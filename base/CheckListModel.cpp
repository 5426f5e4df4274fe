/*
 * Keeps every row's text in one shared string with a list of end offsets, and each row's check
 * state in a parallel vector of flags. Rows are gathered in a Rows batch and handed to Append,
 * which either takes the batch's storage whole or copies it with shifted offsets. Clear resets the
 * text and the flags together. The view reads text and state through data, and setData changes
 * only the check state.
 */
#include "base/CheckListModel.h"

void CheckListModel::Rows::Add(QStringView prefix, QStringView text) {
    texts_.append(prefix);
    texts_.append(text);
    // The end is the total length after the append, so a row spans from the previous row's end to
    // its own.
    ends_.push_back(texts_.size());
}

void CheckListModel::Rows::Clear() {
    texts_.clear();
    ends_.clear();
}

CheckListModel::CheckListModel(const QString& title, QObject* parent)
    : QAbstractListModel(parent), title_(title) {}

int CheckListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.Count());
}

QString CheckListModel::Text(qsizetype row) const {
    // Rows "ab" and "cde" give ends 2 and 5: row 1 starts at 2 and takes 5 - 2 = 3 characters.
    const qsizetype start = row == 0 ? 0 : rows_.ends_[static_cast<size_t>(row - 1)];
    return rows_.texts_.sliced(start, rows_.ends_[static_cast<size_t>(row)] - start);
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return Text(index.row());
    // Without a state the view draws no check box at all.
    if (role == Qt::CheckStateRole)
        return static_cast<int>(IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked);
    return {};
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Any value other than Qt::Checked, a partial state included, is stored as unchecked.
    checked_[static_cast<size_t>(index.row())] = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

QVariant CheckListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return title_;
    return QAbstractListModel::headerData(section, orientation, role);
}

void CheckListModel::Clear() {
    beginResetModel();
    rows_.Clear();
    checked_.clear();
    endResetModel();
}

void CheckListModel::Append(Rows& rows) {
    if (rows.Count() == 0)
        return;
    const qsizetype first = rows_.Count();
    beginInsertRows(QModelIndex(), static_cast<int>(first),
                    static_cast<int>(first + rows.Count() - 1));
    // An empty model takes the batch's storage by swap instead of copying it; the caller gets back
    // the model's empty rows, and the Clear at the end leaves it empty either way.
    if (first == 0) {
        std::swap(rows_, rows);
    } else {
        const qsizetype offset = rows_.texts_.size();
        rows_.texts_.append(rows.texts_);
        // The batch's ends count from its own start, so each is moved by the length already
        // stored: ends 2 and 5 after 10 stored characters become 12 and 15.
        for (const qsizetype end : rows.ends_)
            rows_.ends_.push_back(offset + end);
    }
    // The flags must match the new row count before endInsertRows lets the view ask for the rows'
    // states.
    checked_.resize(static_cast<size_t>(rows_.Count()), false);
    endInsertRows();
    rows.Clear();
}
