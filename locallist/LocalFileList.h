#pragma once

#include <QString>
#include <QStringList>

class QTreeWidget;

// The list of local files to upload, shown by the main window's ListView1: rows of a local path
// (column 1) and a status text (column 2), numbered from 1 in display order.
class LocalFileList {
  public:
    explicit LocalFileList(QTreeWidget* view);

    // Appends a row with this path and an empty status.
    void AddFile(const QString& path);
    // Appends one such row per path, in order, in one change of the list (much cheaper than one
    // AddFile per path when a folder scan adds thousands of rows).
    void AddFiles(const QStringList& paths);
    // Removes the list's current row, if any. Never fails.
    void RemoveSelected();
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

    QTreeWidget* View() const { return view_; }

  private:
    QTreeWidget* view_;
};
