#include <QDir>
#include <Qt>

#include "base/ErrorReport.h"
#include "base/LocalPaths.h"
#include "locallist/LocalListCommands.h"

namespace {
const QString kClearList = Location(u"Form1.PushButton7_Click");
const QString kAddFiles = Location(u"Form1.PushButton1_Click");

// Removal by mouse or key never bothers the user: whatever fails, the list stays as it is.
void RemoveSilently(LocalFileList& list, int current) {
    try {
        list.RemoveSelected(current);
    } catch (...) {
    }
}

}  // namespace

void command::ClearLocalList(Desktop& desktop, LocalFileList& list) {
    StepGuard guard(desktop, kClearList);
    guard.Run(100, [&] { list.ClearAll(); });
}

void command::RemoveCurrentLocalRow(LocalFileList& list, int current) {
    RemoveSilently(list, current);
}

void command::RemoveCurrentLocalRowOnKey(LocalFileList& list, int key, int current) {
    if (key == Qt::Key_Delete) {
        RemoveSilently(list, current);
    }
}

void command::AddFilesByDialog(Desktop& desktop, LocalFileList& list) {
    StepGuard guard(desktop, kAddFiles);
    // The dialog is set up afresh on every use (steps 104 to 110) and returns full paths, one
    // per chosen file, in its own order.
    const QStringList pieces = guard.Value(
        112,
        [&] {
            return desktop.OpenFiles(QStringLiteral("Add File(s) - Hold Ctrl to select multiple "
                                                    "files"),
                                     QStringLiteral("Excel Files (*.xl*)"));
        },
        QStringList());
    if (guard.Test(114, [&] { return pieces.isEmpty(); })) {
        return;
    }
    if (guard.Test(118, [&] { return pieces.size() == 1; })) {
        QString path;
        guard.Run(120, [&] { path = pieces.at(0); });
        guard.Run(122, [&] { list.AddFile(path); });
        return;
    }
    for (const QString& piece : pieces) {  // 134 .. 142
        QString path = piece;
        guard.Run(138, [&] { path = RepairDriveRoot(path); });
        guard.Run(140, [&] { list.AddFile(path); });
    }
}

void command::AddDroppedFiles(LocalFileList& list, const QStringList& paths) {
    // Nothing here may end the program: an item that cannot be added is passed over.
    for (const QString& path : paths) {
        try {
            list.AddFile(path);
        } catch (...) {
        }
    }
}
