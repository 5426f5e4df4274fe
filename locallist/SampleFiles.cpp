/*
 * Lists the Samples folder inside the program folder, appends each matching file as a row, then
 * asks whether to open that folder in the shell.
 */
#include "base/ErrorReport.h"
#include "locallist/AddFolder.h"
#include "locallist/LocalListCommands.h"

namespace {
const QString kSamples = Location(u"Form1.PushButton3_Click");
}

void command::LoadSampleFiles(Desktop& desktop, LocalFileList& list, const QString& programFolder) {
    StepGuard guard(desktop, kSamples);
    const QString samples = FolderWithSeparator(programFolder) + QStringLiteral("Samples");
    QStringList names;
    // A missing Samples folder yields no names, so nothing is added, but the question is still
    // asked.
    guard.Run(100, [&] { names = ListFolderFiles(samples, QStringLiteral("*.*")); });
    for (const QString& name : std::as_const(names)) {  // 102
        // samples has no trailing separator; FolderWithSeparator supplies one before the name.
        guard.Run(104, [&] { list.AddFile(FolderWithSeparator(samples) + name); });
    }
    const bool open = guard.Test(106, [&] {
        return desktop.MessageBox(QStringLiteral("Would you like this software to open the folder "
                                                 "where these sample files are stored (so that "
                                                 "you can view them before working with them)?"),
                                  AppTitle(), MsgIcon::None, MsgButtons::YesNo) == MsgAnswer::Yes;
    });
    if (open) {
        // The shell shows the folder in a window of its own; whether it could is not our concern.
        guard.Run(108, [&] { desktop.OpenInShell(samples); });
    }
}
