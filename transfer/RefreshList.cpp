#include "transfer/RefreshList.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

void ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& folder) {
    list.Clear();
    // The rows are made while the listing arrives, outside the list, and go into it together once
    // the listing is whole: the listing is never held as a whole. On 100,000 files (half of them
    // spreadsheets), a list of every entry made first, then a row at a time, held the listing
    // twice over while the rows were made, doubling the peak of the heap.
    RemoteFileList::Rows rows;
    const bool listed = session.ListEach(
        folder, EveryName(),
        [&](const FtpEntry& entry) {
            // Folders whose names pass the test are listed like files.
            if (IsPlainEntryName(entry.name) && IsSpreadsheetName(entry.name)) {
                rows.Add(folder, entry.name);
            }
        },
        [&rows] { rows.Clear(); }, MayNameSpreadsheet);
    if (listed) {
        list.AddAll(rows);
    }
}

void command::RefreshRemoteList(Desktop& desktop, const ConnectionSettings& settings,
                                RemoteFileList& list, const FtpSessionFactory& makeSession) {
    StepGuard guard(desktop, Location(u"Form1.PushButton4_Click"));
    std::unique_ptr<FtpSession> session;
    if (OpenSession(guard, settings, makeSession, session, SessionSteps::From(104),
                    [&] { TellCouldNotConnect(desktop); }) != SessionResult::Connected) {
        return;
    }
    QString folder;
    guard.Run(116, [&] { folder = RemoteFolderPrefix(settings.RemoteFolder()); });
    guard.Run(128, [&] { ListRemoteFiles(*session, list, folder); });
    session->Close();
    guard.Run(130, [&] { ShowDone(desktop); });
}
