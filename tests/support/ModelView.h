#pragma once

#include <QAbstractItemModel>
#include <QTreeView>

// A real list view showing a list's rows, as the main window's lists show theirs.
struct ModelView : QTreeView {
    explicit ModelView(QAbstractItemModel& model) { setModel(&model); }
    // The current row, from 1; 0 when there is none.
    int CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }
    // Makes row `row` (from 1) the current one; 0 leaves none.
    void SetCurrentRow(int row) {
        setCurrentIndex(row > 0 ? model()->index(row - 1, 0) : QModelIndex());
    }
};
