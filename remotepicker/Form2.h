#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "ftp/FtpSession.h"
#include "shell/WindowUtils.h"

class ConnectionSettings;
class Desktop;
class QLabel;
class QPushButton;
class QTreeWidget;
class WindowPointer;

// What the remote folder picker remembers for the whole run of the program: the folder it shows
// ("/" being the login folder) and the folder the user last chose with "OK" (empty until then).
// Both outlive the window: the program keeps them and hands them to each picker.
struct RemotePickerState {
    QString path;
    QString result;
};

// "Select FTP Folder": walks the server's folders below the login folder with its own FTP
// session, which is open while the window is shown and closed however the window closes.
class Form2 : public QDialog {
    Q_OBJECT
  public:
    Form2(Desktop& desktop, const ConnectionSettings& settings, FtpSessionFactory sessions,
          RemotePickerState& state, QString programFolder = ProgramFolder());
    ~Form2() override;

    // The opening steps: the pointer image, the list's column, a new session and its login, then
    // the listing of the login folder. They run once per showing, as soon as the shown window
    // takes events (a modal window is active from then on).
    void Form_Activate();
    // Lists the folders of the listed folder, in the server's order, each as "name/". A listing
    // that did not arrive whole leaves the list empty and says "Could not connect.".
    void ListFolders();
    // Double-click on the list: goes down into the selected folder.
    void ListView1_DblClick();
    void PushButton1_Click();  // "Up"
    void PushButton2_Click();  // "OK": the shown folder becomes the result
    void PushButton3_Click();  // "Cancel"

    WindowPointer& Pointer() { return *pointer_; }
    // The picker's session is open and logged in.
    bool HasSession() const;
    // The remote folder the list shows, as the session lists it ("" the login folder).
    const QString& ListedFolder() const { return folder_; }

    QLabel* lblPath;
    QPushButton* PushButton1;
    QTreeWidget* ListView1;
    QPushButton* PushButton2;
    QPushButton* PushButton3;

  Q_SIGNALS:
    // The opening steps have run (whether or not the login succeeded).
    void Opened();

  public Q_SLOTS:
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CloseSession();
    // Runs a handler of the window's controls through the program's command gate.
    void Run(void (Form2::*handler)());

    Desktop& desktop_;
    const ConnectionSettings& settings_;
    FtpSessionFactory sessions_;
    QString programFolder_;
    WindowPointer* pointer_;
    std::unique_ptr<FtpSession> session_;
    RemotePickerState& state_;
    QString folder_;
    bool openedThisShowing_ = false;
};
