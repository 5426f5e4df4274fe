#include "transfer/RefreshList.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

void ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& folder) {
    list.Clear();
    // Only the rows' own texts are made, from the names in place, and the rows go into the list
    // together: on 100,000 files (half of them spreadsheets) a text per entry, then a row at a
    // time, held the listing twice over while the rows were made (massif).
    QStringList rows;
    const bool listed = session.ListEach(folder, EveryName(), [&](QStringView name, bool) {
        // Folders whose names pass the test are listed like files.
        if (IsPlainEntryName(name) && IsSpreadsheetName(name)) {
            QString row;
            row.reserve(folder.size() + name.size());
            row.append(folder).append(name);
            rows << std::move(row);
        }
    });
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
