/*
 * Tests the local-list commands for removing, clearing and adding rows against a LocalFileList
 * shown in a real list view, so the current row comes from the view's own selection. List rows
 * count from 1 and row 0 means no current row. The model underneath indexes from 0, with the path
 * in column 0 and the status in column 1, so list row 2's status is model index (1, 1). The fake
 * desktop records dialogs and boxes, and most tests end by checking that these commands showed no
 * box at all.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "base/ErrorReport.h"
#include "locallist/LocalListCommands.h"
#include "tests/locallist/LocalListTestSupport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"

namespace {

// The view's current row is passed straight to the commands as a list row: 1 is the first file and
// 0 is none.
struct LocalList : ::testing::Test {
    FakeDesktop desktop;
    ListOnView lv;
    // A reference into lv, so list and lv.list are the same object and it lives exactly as long as
    // the fixture.
    LocalFileList& list = lv.list;

    void SelectRow(int row) { lv.view.SetCurrentRow(row); }
    int Current() const { return lv.view.CurrentRow(); }
};

TEST_F(LocalList, RemovalAndClearingOnAnEmptyListDoNothing) {
    // Current() is 0 here, and each command must leave the empty list as it is without showing a
    // box.
    command::RemoveCurrentLocalRow(list, Current());
    command::RemoveCurrentLocalRowOnKey(list, Qt::Key_Delete, Current());
    command::ClearLocalList(desktop, list);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(LocalList, WithoutACurrentRowOnlyClearListRemoves) {
    list.AddFile(QStringLiteral("/a.xls"));
    list.AddFile(QStringLiteral("/b.xls"));
    // With two files listed, row 0 selects nothing, so neither removal command may take a row.
    lv.view.SetCurrentRow(0);
    command::RemoveCurrentLocalRow(list, Current());
    command::RemoveCurrentLocalRowOnKey(list, Qt::Key_Delete, Current());
    EXPECT_EQ(list.RowCount(), 2);
    // Other keys are not removals; "Clear List" empties the list without a question.
    SelectRow(1);
    command::RemoveCurrentLocalRowOnKey(list, Qt::Key_Backspace, Current());
    EXPECT_EQ(list.RowCount(), 2);
    command::ClearLocalList(desktop, list);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

// Rows are removed by position, not by path: of two identical entries only the selected one goes.
TEST_F(LocalList, SameFileTwiceRemovingOneLeavesTheOther) {
    list.AddFile(QStringLiteral("/data/a.xls"));
    list.AddFile(QStringLiteral("/data/a.xls"));
    SelectRow(1);
    command::RemoveCurrentLocalRow(list, Current());
    EXPECT_EQ(lv.Paths(), QStringList{"/data/a.xls"});
}

TEST_F(LocalList, RemovingAMiddleRowRenumbersTheRest) {
    for (const char* path : {"/1.xls", "/2.xls", "/3.xls", "/4.xls"}) {
        list.AddFile(QString::fromUtf8(path));
    }
    // /3.xls gets a status; once row 2 is removed, /3.xls becomes row 2 and its status must have
    // moved up with it.
    list.SetStatusAt(3, QStringLiteral("uploading 40%"));
    SelectRow(2);
    command::RemoveCurrentLocalRowOnKey(list, Qt::Key_Delete, Current());
    EXPECT_EQ(lv.Paths(), (QStringList{"/1.xls", "/3.xls", "/4.xls"}));
    EXPECT_EQ(list.StatusAt(2), QStringLiteral("uploading 40%"));
}

TEST_F(LocalList, RemovalTakesOnlyTheCurrentRowOfASelection) {
    lv.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const char* path : {"/1.xls", "/2.xls", "/3.xls"}) {
        list.AddFile(QString::fromUtf8(path));
    }
    // Every row is selected, but only the current index (model row 1, list row 2) is removed;
    // NoUpdate moves the current index without touching the selection.
    lv.view.selectAll();
    lv.view.selectionModel()->setCurrentIndex(list.Model().index(1, 0),
                                              QItemSelectionModel::NoUpdate);
    command::RemoveCurrentLocalRow(list, Current());
    EXPECT_EQ(lv.Paths(), (QStringList{"/1.xls", "/3.xls"}));
}

TEST_F(LocalList, NewRowHasAnEmptyStatusBelowAFinishedUpload) {
    list.AddFile(QStringLiteral("/a.xls"));
    list.SetStatusAt(1, QStringLiteral("uploading 100%"));
    list.AddFile(QStringLiteral("/b.xls"));
    // The new row's status column must start empty even though the row above it holds a finished
    // upload's text.
    EXPECT_EQ(list.StatusAt(2), QString());
    EXPECT_EQ(list.Model().index(1, 1).data().toString(), QString());
}

TEST_F(LocalList, AddFilesDialogHasItsTitleAndFilterAndCancelAddsNothing) {
    command::AddFilesByDialog(desktop, list);
    EXPECT_EQ(desktop.openFilesTitles,
              QStringList{"Add File(s) - Hold Ctrl to select multiple files"});
    EXPECT_EQ(desktop.openFilesFilters, QStringList{"Excel Files (*.xl*)"});
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(LocalList, AddFilesAppendsEveryChosenPathInTheDialogsOrder) {
    list.AddFile(QStringLiteral("/data/b.xls"));
    // Answers are used in order, one per dialog call: the first call gets one path, the second
    // gets four.
    desktop.openFilesAnswers.push_back({QStringLiteral("/data/one.xlsx")});
    // Already listed, not existing, not a spreadsheet: all added as returned.
    desktop.openFilesAnswers.push_back(
        {QStringLiteral("/data/c.xls"), QStringLiteral("/data/b.xls"),
         QStringLiteral("/data/typed but missing.xls"), QStringLiteral("/data/notes.txt")});
    command::AddFilesByDialog(desktop, list);
    command::AddFilesByDialog(desktop, list);
    EXPECT_EQ(lv.Paths(),
              (QStringList{"/data/b.xls", "/data/one.xlsx", "/data/c.xls", "/data/b.xls",
                           "/data/typed but missing.xls", "/data/notes.txt"}));
    // List rows run from 1 to RowCount inclusive; every added row must have an empty status.
    for (int row = 1; row <= list.RowCount(); ++row) {
        EXPECT_EQ(list.StatusAt(row), QString());
    }
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(LocalList, DropAddsEveryItemInOrderFoldersIncluded) {
    list.AddFile(QStringLiteral("/x.xls"));
    command::AddDroppedFiles(list, {QStringLiteral("/data/b.txt"), QStringLiteral("/data/folder"),
                                    QStringLiteral("/data/a.xls"), QStringLiteral("/x.xls")});
    EXPECT_EQ(lv.Paths(),
              (QStringList{"/x.xls", "/data/b.txt", "/data/folder", "/data/a.xls", "/x.xls"}));
    // An empty drop adds no row.
    command::AddDroppedFiles(list, {});
    EXPECT_EQ(list.RowCount(), 5);
}

// A status change is signalled for its cell alone (so that the view repaints that cell and
// measures no row again), and rows outside the list are refused.
TEST_F(LocalList, OnlyAChangedStatusCellIsSignalledAndRowsOutsideAreRefused) {
    // The model is read through a const reference so that only the list's own calls can change it.
    const QAbstractItemModel& model = list.Model();
    list.AddFiles({QStringLiteral("/a.xls"), QStringLiteral("/b.xls")});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    list.SetStatusAt(2, QStringLiteral("uploading 5%"));
    list.SetStatusAt(2, QStringLiteral("uploading 5%"));  // the same text changes nothing
    ASSERT_EQ(changes.size(), 1);
    // Both ends of the signalled range are the same single status cell, so no other cell or row is
    // reported as changed.
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), model.index(1, 1));
    EXPECT_EQ(changes[0][1].value<QModelIndex>(), model.index(1, 1));
    EXPECT_EQ(model.index(1, 1).data().toString(), "uploading 5%");

    // 0, -1 and one past the two rows are all outside the list: the accessors throw
    // UnexpectedFailure, while RemoveSelected ignores the row and leaves both rows in place.
    for (int row : {0, -1, 3}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(list.PathAt(row), UnexpectedFailure);
        EXPECT_THROW(list.StatusAt(row), UnexpectedFailure);
        EXPECT_THROW(list.SetStatusAt(row, QStringLiteral("x")), UnexpectedFailure);
        list.RemoveSelected(row);
        EXPECT_EQ(list.RowCount(), 2);
    }
}

}  // namespace
