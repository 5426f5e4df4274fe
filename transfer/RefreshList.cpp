#include "transfer/RefreshList.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

bool ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& folder) {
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
    // A listing that broke off leaves the rows as they were: an empty list would read as a
    // folder without spreadsheets.
    if (!listed && ListingDidNotArrive(session.LastFailure()))
        return false;
    list.Clear();
    if (listed) {
        list.AddAll(rows);
    }
    return true;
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
    bool whole = true;
    guard.Run(128, [&] { whole = ListRemoteFiles(*session, list, folder); });
    session->Close();
    // A listing that did not arrive whole is told as a failed login is, not as "Done.".
    guard.Run(130, [&] { whole ? ShowDone(desktop) : TellCouldNotConnect(desktop); });
}
