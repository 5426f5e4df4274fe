#include "transfer/RemoteFileList.h"

#include <QTreeWidget>

#include "base/ErrorReport.h"

namespace {

// A row of the list: its text and its check box held in the row itself. A plain row keeps the
// text in a list of values and the box's state in a list of lists of values, each allocated on
// its own: on 50,000 rows those took 9 MB of the 17 MB the rows held (massif). The row answers
// for those two, and leaves every other role to the plain row. The text is kept as the folder
// (one string shared by every row of a listing) and the name, and joined when asked for: joining
// them for every row up front cost a third of the allocations of "Refresh List" (perf), while
// only the rows on screen and the rows a command reads are ever asked.
class Row final : public QTreeWidgetItem {
  public:
    Row(const QString& folder, const QString& name) : folder_(folder), name_(name) {}

    QVariant data(int column, int role) const override {
        if (column == 0) {
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return folder_.isEmpty() ? name_ : folder_ + name_;
            if (role == Qt::CheckStateRole)
                return static_cast<int>(state_);
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            folder_.clear();
            name_ = value.toString();
        } else if (column == 0 && role == Qt::CheckStateRole) {
            state_ = static_cast<Qt::CheckState>(value.toInt());
        } else {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        emitDataChanged();
    }

  private:
    QString folder_;
    QString name_;
    // Without an explicit state the view draws no check box at all; a row starts unticked.
    Qt::CheckState state_ = Qt::Unchecked;
};

// The item of row `row` (from 1); a row that does not exist is an unexpected failure.
QTreeWidgetItem* RowItem(const QTreeWidget* view, int row) {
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
    return RowItem(view_, row)->text(0);
}

bool RemoteFileList::IsTicked(int row) const {
    return RowItem(view_, row)->checkState(0) == Qt::Checked;
}

void RemoteFileList::Clear() {
    view_->clear();
}

void RemoteFileList::Add(const QString& text) {
    view_->addTopLevelItem(new Row(QString(), text));
}

RemoteFileList::Rows::~Rows() {
    Clear();
}

void RemoteFileList::Rows::Add(const QString& folder, const QString& name) {
    items_ << new Row(folder, name);
}

void RemoteFileList::Rows::Clear() {
    qDeleteAll(items_);
    items_.clear();
}

void RemoteFileList::AddAll(Rows& rows) {
    view_->addTopLevelItems(rows.items_);
    rows.items_.clear();
}
