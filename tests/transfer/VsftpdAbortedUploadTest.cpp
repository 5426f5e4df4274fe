#include <QThread>

#include "locallist/LocalFileList.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Upload.h"

namespace {
// A row that fails after vsftpd began receiving it (the local file shrank) is aborted: vsftpd logs
// a failed upload, not a complete one.
TEST(VsftpdUpload, AbortedRowIsNoCompleteFileForTheServer) {
    if (!FtpServer::VsftpdUnavailableReason().isEmpty()) {
        GTEST_SKIP() << FtpServer::VsftpdUnavailableReason().toStdString();
    }
    auto server = FtpServer::StartVsftpd();
    ASSERT_TRUE(server);
    QTemporaryDir up;
    const QString path = up.filePath("shrinks.xls");
    // Several times what the session reads ahead of the blocks, so that the loss comes in view.
    WriteFile(path, SomeBytes(3000000));
    LocalFileList local;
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
