#include <QThread>

#include "locallist/LocalFileList.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/Upload.h"

namespace {
// vsftpd offers only LIST: files go up, are listed and come back down byte for byte.
TEST(VsftpdRoundTrip, UploadListAndDownloadTheSameBytes) {
    if (!FtpServer::VsftpdUnavailableReason().isEmpty()) {
        GTEST_SKIP() << FtpServer::VsftpdUnavailableReason().toStdString();
    }
    auto server = FtpServer::StartVsftpd();
    ASSERT_TRUE(server);
    QDir().mkpath(server->Root() + "/data");
    WriteFile(server->Root() + "/data/notes.txt", "x");
    QDir().mkpath(server->Root() + "/data/folder.xls");
    server->GiveRootToServerUser();
    TestSettings settings = SettingsFor(*server);
    settings.remoteFolder = QStringLiteral("/data");
    QTemporaryDir up, down;
    settings.localFolder = down.path();
    FakeDesktop desktop;
    TestPointer pointer;

    QTreeWidget localView;
    LocalFileList local(&localView);
    const std::pair<const char*, int> files[] = {
        {"a b.xls", 2048}, {"e.xls", 0}, {"z.xlsx", 70001}};
    std::vector<QByteArray> contents;
    for (const auto& [name, size] : files) {
        contents.push_back(SomeBytes(size));
        WriteFile(up.filePath(QString::fromUtf8(name)), contents.back());
        local.AddFile(up.filePath(QString::fromUtf8(name)));
    }
    command::UploadLocalFiles(desktop, settings, local, pointer, QuickSessions());

    QTreeView remoteView;
    RemoteFileList remote(&remoteView);
    EXPECT_EQ(RefreshAndTickAll(desktop, settings, remote, remoteView),
              (QStringList{"data/a b.xls", "data/e.xls", "data/folder.xls", "data/z.xlsx"}));

    command::DownloadTickedFiles(desktop, settings, remote, QuickSessions());
    // The listed folder cannot be fetched as a file: that one is told, the rest arrive.
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{
                  DoneBox(),
                  DoneBox(),
                  {QStringLiteral("Error downloading file..data/folder.xls"),
                   QStringLiteral("Error Downloading File"), MsgIcon::Exclamation, MsgButtons::Ok},
                  DoneBox()}));
    for (size_t i = 0; i < contents.size(); ++i) {
        const QString name = QString::fromUtf8(files[i].first);
        EXPECT_EQ(ReadFile(server->Root() + "/data/" + name), contents[i]) << files[i].first;
        EXPECT_EQ(ReadFile(down.filePath("data/" + name)), contents[i]) << files[i].first;
    }
}
// A row that fails after vsftpd began receiving it (the local file shrank) is aborted: vsftpd logs
// a failed upload, not a complete one.
TEST(VsftpdRoundTrip, AbortedUploadIsNoCompleteFileForTheServer) {
    if (!FtpServer::VsftpdUnavailableReason().isEmpty()) {
        GTEST_SKIP() << FtpServer::VsftpdUnavailableReason().toStdString();
    }
    auto server = FtpServer::StartVsftpd();
    ASSERT_TRUE(server);
    QTemporaryDir up;
    const QString path = up.filePath("shrinks.xls");
    // Several times what the session reads ahead of the blocks, so that the loss comes in view.
    WriteFile(path, SomeBytes(3000000));
    QTreeWidget localView;
    LocalFileList local(&localView);
    local.AddFile(path);
    FakeDesktop desktop;
    // After some blocks have gone to the server, the file loses its end.
    desktop.onYield = [&] {
        if (local.StatusAt(1) == QStringLiteral("uploading 50%"))
            QFile::resize(path, 1000);
    };
    TestPointer pointer;
    command::UploadLocalFiles(desktop, SettingsFor(*server), local, pointer, QuickSessions());
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], DoneBox());
    QStringList stored;
    for (int i = 0; i < 100 && stored.isEmpty(); ++i) {
        QThread::msleep(50);
        stored = server->StoredUploads();
    }
    EXPECT_EQ(stored, QStringList{"incomplete shrinks.xls"});
}
}  // namespace
