#include "transfer/RefreshList.h"

#include "shell/ConnectionSettings.h"
#include "shell/Desktop.h"
#include "shell/ErrorReport.h"
#include "transfer/CommandSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

void ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& pattern) {
    list.Clear();
    const std::optional<std::vector<FtpEntry>> entries = session.List(pattern);
    if (!entries) {
        return;
    }
    const QString folder = SplitPattern(pattern).first;
    for (const FtpEntry& entry : *entries) {
        // Folders whose names pass the test are listed like files.
        if (IsPlainEntryName(entry.name) && IsSpreadsheetName(entry.name)) {
            list.Add(folder + entry.name);
        }
    }
}

void PushButton4_Click(Desktop& desktop, const ConnectionSettings& settings, RemoteFileList& list,
                       const FtpSessionFactory& makeSession) {
    StepGuard guard(desktop, QStringLiteral("in Velmora11/7/2013.Form1.PushButton4_Click "));
    std::unique_ptr<FtpSession> session;
    if (OpenCommandSession(guard, desktop, settings, makeSession, session,
                           {.open = 104,
                            .openTest = 106,
                            .connect = 108,
                            .connectTest = 110,
                            .message = 112,
                            .close = 114}) != SessionResult::Connected) {
        return;
    }
    QString pattern = QStringLiteral("*.*");
    guard.Run(116, [&] { pattern = SearchPattern(settings.RemoteFolder()); });
    guard.Run(128, [&] { ListRemoteFiles(*session, list, pattern); });
    session->Close();
    guard.Run(130, [&] { ShowDone(desktop); });
}
