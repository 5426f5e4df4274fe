#include "transfer/RefreshList.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

void ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& folder) {
    list.Clear();
    const std::optional<std::vector<FtpEntry>> entries = session.List(folder, EveryName());
    if (!entries) {
        return;
    }
    for (const FtpEntry& entry : *entries) {
        // Folders whose names pass the test are listed like files.
        if (IsPlainEntryName(entry.name) && IsSpreadsheetName(entry.name)) {
            list.Add(folder + entry.name);
        }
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
