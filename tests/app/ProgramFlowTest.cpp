#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/Calvanta.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FtpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

// The whole program driven through its main window's buttons, against a real FTP server: what a
// user does in the demo, end to end in both directions.
namespace {

class ProgramFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_TEST_SERVERS();
        server = FtpServer::StartPy();
        ASSERT_TRUE(server);
        ASSERT_TRUE(QDir().mkpath(server->Root() + "/reports"));
        FtpTimeouts limits{5, 10, 10};
        program = std::make_unique<Calvanta>(
            desktop, SettingsStore(work.path() + "/config/Marrowick.ini"), work.path() + "/program",
            [limits] { return std::make_unique<FtpSession>(limits); });
        program->Start();
        Form1& form = program->MainWindow();
        form.txtHostName->setText(server->Host());
        form.txtPort->setText(server->PortText());
        form.txtUserName->setText(server->User());
        form.txtPassword->setText(server->Password());
        form.txtRemoteFolder->setText("/reports/");
        form.txtLocalFolder->setText(work.path() + "/downloads/");
        QDir().mkpath(work.path() + "/downloads");
        desktop.spreadsheetApp = true;
    }

    FakeDesktop desktop;
    QTemporaryDir work;
    std::unique_ptr<FtpServer> server;
    std::unique_ptr<Calvanta> program;
};

TEST_F(ProgramFlow, UploadRefreshAndDownloadThroughTheWindow) {
    Form1& form = program->MainWindow();
    const QString a = work.path() + "/Budget 2013.xlsx";
    const QString b = work.path() + "/notes #1.xls";
    QByteArray big(5000, 'x');
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    WriteFile(a, big);
    WriteFile(b, "small");

    // Add one file by the dialog and one by a drop, then upload both.
    desktop.openFilesAnswers.push_back({a});
    form.PushButton1->click();
    form.ListView1_OLEDragDrop({b});
    ASSERT_EQ(program->LocalFiles().RowCount(), 2);
    form.PushButton2->click();
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Done."});
    EXPECT_EQ(program->LocalFiles().StatusAt(1), "uploading 100%");
    EXPECT_EQ(program->LocalFiles().StatusAt(2), "uploading 100%");
    EXPECT_EQ(ReadFile(server->Root() + "/reports/Budget 2013.xlsx"), big);
    EXPECT_EQ(ReadFile(server->Root() + "/reports/notes #1.xls"), QByteArray("small"));
    EXPECT_EQ(form.Pointer().Pointer(), PointerKind::Default);

    // The remote list shows both; tick the second and download it.
    WriteFile(server->Root() + "/reports/readme.txt", "not listed");
    form.PushButton4->click();
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Done."});
    RemoteFileList& remote = program->RemoteFiles();
    ASSERT_EQ(remote.RowCount(), 2);
    QStringList rows{remote.TextAt(1), remote.TextAt(2)};
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"reports/Budget 2013.xlsx", "reports/notes #1.xls"}));
    const int budgetRow = remote.TextAt(1) == "reports/Budget 2013.xlsx" ? 1 : 2;
    QAbstractItemModel* rowsShown = form.ListView2->model();
    rowsShown->setData(rowsShown->index(budgetRow - 1, 0), Qt::Checked, Qt::CheckStateRole);
    form.PushButton10->click();
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Done."});
    EXPECT_EQ(ReadFile(work.path() + "/downloads/reports/Budget 2013.xlsx"), big);
    EXPECT_FALSE(QFile::exists(work.path() + "/downloads/reports/notes #1.xls"));
}

// Double-click and the Delete key in the window's local list remove the row the user made
// current there, and only that one.
TEST_F(ProgramFlow, DoubleClickAndDeleteRemoveTheRowMadeCurrentInTheWindow) {
    Form1& form = program->MainWindow();
    LocalFileList& list = program->LocalFiles();
    form.ListView1_OLEDragDrop({"/data/1.xls", "/data/2.xls", "/data/3.xls", "/data/4.xls"});
    QWidget* rows = form.ListView1->viewport();
    const auto centre = [&](int row) {
        return form.ListView1->visualRect(form.ListView1->model()->index(row - 1, 0)).center();
    };
    QTest::mouseDClick(rows, Qt::LeftButton, {}, centre(3));
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.PathAt(3), "/data/4.xls");
    QTest::mouseClick(rows, Qt::LeftButton, {}, centre(1));
    QTest::keyClick(form.ListView1, Qt::Key_Down);  // row 2 is current now
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.PathAt(1), "/data/1.xls");
    EXPECT_EQ(list.PathAt(2), "/data/4.xls");
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(ProgramFlow, TestConnectionAndWrongPasswordThroughTheWindow) {
    Form1& form = program->MainWindow();
    form.PushButton9->click();
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Connection OK."});
    form.txtPassword->setText("wrong");
    form.PushButton9->click();
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Could not connect."});
    // The settings file holds what the boxes hold, as typed.
    EXPECT_EQ(program->Settings().GetSetting("Password", "?"), "wrong");
    EXPECT_EQ(program->Settings().GetSetting("Remote Folder", "?"), "/reports/");
}

// A settings file that cannot be written (here its folder cannot be created: a file stands in the
// way, which holds even for root) is told once per run, and the program goes on with the texts it
// shows.
TEST(ProgramSettings, StoreThatCannotBeWrittenIsToldOnceAndTheWindowGoesOn) {
    QTemporaryDir work;
    WriteFile(work.path() + "/config", "a file, not a folder");
    const QString path = work.path() + "/config/Marrowick/Marrowick.ini";
    FakeDesktop desktop;
    Calvanta program(desktop, SettingsStore(path), work.path() + "/program",
                     [] { return std::make_unique<FtpSession>(); });
    program.Start();
    Form1& form = program.MainWindow();
    form.txtHostName->setText("ftp.example");
    form.txtPassword->setText("secret");
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].title, "Calvanta");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(form.HostName(), "ftp.example");
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
