#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

// The rows of the local list as the main window's ListView1 shows them: a local path (column 0,
// "Excel File(s)") and a status text (column 1, "Status"), in display order.
class LocalFileModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit LocalFileModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows from 0; the caller checks that they exist.
    const QString& Path(int row) const { return rows_[static_cast<size_t>(row)].path; }
    const QString& Status(int row) const { return rows_[static_cast<size_t>(row)].status; }
    void SetStatus(int row, const QString& text);

    void Append(const QStringList& paths);
    void Remove(int row);
    void Clear();

  private:
    struct Row {
        QString path;
        QString status;
    };
    std::vector<Row> rows_;
};

// The list of local files to upload: rows of a local path and a status text, numbered from 1 in
// display order. The window shows its model.
class LocalFileList {
  public:
    LocalFileList() = default;
    LocalFileList(const LocalFileList&) = delete;
    LocalFileList& operator=(const LocalFileList&) = delete;

    // Appends a row with this path and an empty status.
    void AddFile(const QString& path);
    // Appends one such row per path, in order, in one change of the list (much cheaper than one
    // AddFile per path when a folder scan adds thousands of rows).
    void AddFiles(const QStringList& paths);
    // Removes row `current` (from 1), the row the window's list has as its current one; 0 (no
    // current row) or a row that does not exist removes nothing. Never fails.
    void RemoveSelected(int current);
    // Removes every row.
    void ClearAll();
    int RowCount() const;
    // The path of row `row` (from 1). A row that does not exist is an UnexpectedFailure.
    QString PathAt(int row) const;
    // The status of row `row` (from 1). A row that does not exist is an UnexpectedFailure.
    QString StatusAt(int row) const;
    // Replaces the status of row `row` (from 1). A row that does not exist is an
    // UnexpectedFailure.
    void SetStatusAt(int row, const QString& text);

    // The rows as the window's list shows them.
    LocalFileModel& Model() { return model_; }
    const LocalFileModel& Model() const { return model_; }

  private:
    // Row `row` from 1 as a model row from 0; a row that does not exist is an UnexpectedFailure.
    int ModelRow(int row) const;

    LocalFileModel model_;
};
