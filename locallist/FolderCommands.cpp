/*
 * Two main-window commands. PickLocalFolder runs the folder browser and stores the chosen folder,
 * ending with a separator, as the local folder. AddFolderFiles asks for an extension (saved as a
 * setting) and a folder, then shows the busy pointer. It walks the folder tree once, collecting
 * the subfolders together with each folder's matching files, then appends each folder's files to
 * the list in one batch per folder and restores the pointer. Entry i of files.names belongs to
 * folders[i].
 */
#include "base/ErrorReport.h"
#include "locallist/AddFolder.h"
#include "locallist/LocalListCommands.h"

namespace {
const QString kLocalFolder = Location(u"Form1.PushButton8_Click");
const QString kAddFolder = Location(u"Form1.PushButton5_Click");
const QString kSelectFolder = QStringLiteral("Please select folder:");
}  // namespace

void command::PickLocalFolder(Desktop& desktop, ConnectionSettings& settings) {
    StepGuard guard(desktop, kLocalFolder);
    QString folder;
    guard.Run(100, [&] { folder = BrowseForFolder(desktop, kSelectFolder); });
    // An empty text means the browser was cancelled; the settings stay untouched.
    if (guard.Test(102, [&] { return folder.isEmpty(); })) {
        return;
    }
    guard.Run(102, [&] { settings.SetLocalFolder(FolderWithSeparator(folder)); });
}

void command::AddFolderFiles(Desktop& desktop, SettingsStore& store, LocalFileList& list,
                             PointerControl& pointer) {
    StepGuard guard(desktop, kAddFolder);
    const QChar separator = QDir::separator();
    QString extension;
    guard.Run(100, [&] {
        extension = desktop.InputBox(
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            AppTitle(), QStringLiteral("xl*"));
    });
    if (guard.Test(102, [&] { return extension.isEmpty(); })) {
        return;
    }
    // Saved before the folder is asked for, so the extension stays saved even when the browser is
    // then cancelled.
    guard.Run(104, [&] { store.SaveSetting(settingskey::kExtension, extension); });
    QString chosen;
    guard.Run(106, [&] { chosen = BrowseForFolder(desktop, kSelectFolder); });
    if (guard.Test(108, [&] { return chosen.isEmpty(); })) {
        return;
    }
    guard.Run(114, [&] { pointer.SetPointer(PointerKind::Busy); });
    QStringList folders;
    guard.Run(116, [&] { folders << FolderWithSeparator(chosen); });
    // The walk gathers each folder's files as it reads the folder; a folder it did not read (after
    // a failed walk) is read for its files.
    FolderFiles files{QStringLiteral("*.") + extension, {}};
    guard.Run(118, [&] { CollectSubfolders(desktop, folders, true, &files); });
    for (qsizetype i = 0; i < folders.size(); ++i) {  // 120
        const QString& entry = folders[i];
        QString folder;
        // Drops the trailing separator so that joining with one separator below gives, for
        // example, "C:\Data\" → "C:\Data" → "C:\Data\a.xls".
        guard.Run(122, [&] { folder = entry.chopped(1); });
        QStringList names;
        // A failed walk leaves files.names empty and so shorter than folders, and this falls back
        // to a fresh listing.
        if (i < static_cast<qsizetype>(files.names.size())) {
            names = std::move(files.names[static_cast<size_t>(i)]);
        } else {
            guard.Run(124, [&] { names = ListFolderFiles(folder, files.pattern); });
        }
        // The folder's rows go into the list together; the loop itself never yields, so the
        // list looks the same as if they were added one by one.
        QStringList paths;
        for (const QString& name : std::as_const(names)) {  // 126
            if (guard.Test(128, [&] { return !name.startsWith(QLatin1Char('~')); })) {
                guard.Run(130, [&] { paths << folder + separator + name; });
            }
        }
        guard.Run(134, [&] { list.AddFiles(paths); });
    }
    // Every early return comes before the busy pointer is set, so only a run that reaches here
    // needs to restore it.
    guard.Run(138, [&] { pointer.SetPointer(PointerKind::Default); });
}
