#pragma once

#include <QStringList>
#include <QTreeView>

// A report-view list (no tree decoration, fixed column widths) of the model it is given, that
// takes files dropped from a file manager. Only drags that carry local file paths are accepted; the
// drop is reported to the source as a copy, so the dropped files stay where they are.
class FileDropList : public QTreeView {
    Q_OBJECT
  public:
    explicit FileDropList(QWidget* parent = nullptr);

    // The local paths of a drag, in order (files and folders alike); empty when the drag carries
    // anything else (text, remote addresses) or no path at all.
    static QStringList DroppedPaths(const QMimeData* data);

    // The current row, from 1; 0 when there is none.
    int CurrentRow() const;

  Q_SIGNALS:
    void filesDropped(const QStringList& paths);
    // A double-click anywhere in the list.
    void doubleClicked();
    // The Delete key, whatever Shift, Ctrl or Alt accompany it.
    void deletePressed();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};
