#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "base/ConnectionSettings.h"
#include "shell/FileDropList.h"
#include "shell/WindowPointer.h"

class Desktop;
class SettingsStore;
class Splash;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The commands behind the main window's controls. The program fills these in; a command left
// empty does nothing.
struct Form1Commands {
    std::function<void()> AddFilesByDialog;            // "Add Excel Files"
    std::function<void()> UploadLocalFiles;            // "Start Uploading Excel Files"
    std::function<void()> LoadSampleFiles;             // "Load Sample/Example Files"
    std::function<void()> RefreshRemoteList;           // "Refresh List"
    std::function<void()> AddFolderFiles;              // "Add All Excel Files In Folder"
    std::function<void()> PickRemoteFolder;            // "..." beside the remote folder
    std::function<void()> ClearLocalList;              // "Clear List"
    std::function<void()> PickLocalFolder;             // "..." beside the local folder
    std::function<void()> TestConnection;              // "Test Connection"
    std::function<void()> DownloadTickedFiles;         // "Start Downloading Selected Excel Files"
    std::function<void()> RemoveCurrentLocalRow;       // remove the current row
    std::function<void()> RemoveCurrentLocalRowOnKey;  // the Delete key: remove the current row
    std::function<void(const QStringList&)> AddDroppedFiles;  // dropped paths, in order
};

// The start-up steps the program decides on; Form_Load runs each at its place. The program fills
// these in; a step left empty does nothing.
struct Form1StartUp {
    std::function<void()> MaybeOpenHomePage;    // before the splash window
    std::function<void()> CheckSpreadsheetApp;  // after the texts are restored
};

// The main window. Its controls carry the names the commands know them by; its six text boxes
// are the connection settings, each stored the moment it changes.
class Form1 : public QWidget, public ConnectionSettings {
    Q_OBJECT
  public:
    Form1(Desktop& desktop, SettingsStore& settings, QString programFolder);
    ~Form1() override;

    // The start-up sequence, run once before the window is shown.
    void Form_Load();

    // Restores host name, port, user name and password from the settings store.
    void RestoreConnectionSettings();

    // ConnectionSettings: the current texts of the boxes.
    QString HostName() const override;
    QString Port() const override;
    QString UserName() const override;
    QString Password() const override;
    QString RemoteFolder() const override;
    QString LocalFolder() const override;
    void SetRemoteFolder(const QString& text) override;
    void SetLocalFolder(const QString& text) override;

    WindowPointer& Pointer() { return *pointer_; }
    Splash& SplashWindow() { return *splash_; }

    Form1Commands commands;
    Form1StartUp startUp;

    // Command handlers.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void PushButton8_Click();
    void PushButton9_Click();
    void PushButton10_Click();
    void ListView1_DblClick();
    void ListView1_KeyDown();
    void ListView1_OLEDragDrop(const QStringList& paths);

    // Each change of a box stores its whole text.
    void txtHostName_Change();
    void txtPort_Change();
    void txtUserName_Change();
    void txtPassword_Change();
    void txtLocalFolder_Change();
    void txtRemoteFolder_Change();

    // Focus on these boxes selects their whole text (the user-name box keeps the ordinary
    // behaviour).
    void txtHostName_GotFocus();
    void txtPort_GotFocus();
    void txtPassword_GotFocus();
    void txtLocalFolder_GotFocus();
    void txtRemoteFolder_GotFocus();

    // Controls, in the order they are created.
    QGroupBox* Frame5;
    QLineEdit* txtRemoteFolder;
    QPushButton* PushButton6;
    QGroupBox* Frame2;
    QLineEdit* txtLocalFolder;
    QPushButton* PushButton8;
    QGroupBox* Frame3;
    QLineEdit* txtPort;
    QLineEdit* txtPassword;
    QLineEdit* txtUserName;
    QLineEdit* txtHostName;
    QPushButton* PushButton9;
    QLabel* Label6;
    QLabel* Label3;
    QLabel* Label2;
    QLabel* Label1;
    QPushButton* PushButton10;
    QGroupBox* Frame4;
    QPushButton* PushButton7;
    QPushButton* PushButton5;
    QPushButton* PushButton1;
    FileDropList* ListView1;
    QPushButton* PushButton3;
    QGroupBox* Frame1;
    QPushButton* PushButton4;
    QTreeView* ListView2;
    QPushButton* PushButton2;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void SetTabOrder();
    // The hand pointer and the icon, from the files beside the program.
    void LoadPointerAndIcon();
    void ConnectHandlers();
    void CreateListColumns();
    static void SelectAllDeferred(QLineEdit* box);

    Desktop& desktop_;
    SettingsStore& settings_;
    QString programFolder_;
    WindowPointer* pointer_;
    std::unique_ptr<Splash> splash_;
    bool centredWithFrame_ = false;  // centred again once the window manager gave it a frame
};
