#pragma once

#include <QString>

#include "base/CheckListModel.h"

// The list of remote spreadsheet files, shown by the main window's ListView2: one text per row
// (a path relative to the FTP login folder, "/" separated) with a check box the user ticks to
// choose the files to download. Rows are numbered from 1 in display order. The window shows its
// model.
class RemoteFileList {
  public:
    RemoteFileList();
    RemoteFileList(const RemoteFileList&) = delete;
    RemoteFileList& operator=(const RemoteFileList&) = delete;

    int RowCount() const;
    // The text of row `row` (from 1). A row that does not exist is an UnexpectedFailure.
    QString TextAt(int row) const;
    // Whether the check box of row `row` (from 1) is ticked. A row that does not exist is an
    // UnexpectedFailure.
    bool IsTicked(int row) const;
    // Removes every row.
    void Clear();
    // Appends a row with this text and an unticked check box.
    void Add(const QString& text);
    // Rows made ahead, outside the list (Add(folder, name): a row whose text is the folder followed
    // by the name), each with an unticked check box.
    using Rows = CheckListModel::Rows;
    // Appends the rows made ahead, in order, and leaves `rows` empty.
    void AddAll(Rows& rows);

    // The rows as the window's list shows them; ticking a row's box there ticks it here.
    CheckListModel& Model() { return model_; }

  private:
    CheckListModel model_;
};
