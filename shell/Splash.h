#pragma once

#include <QString>
#include <QWidget>

class Desktop;
class SettingsStore;
class QCheckBox;
class QLabel;

// The start-up picture: the first file of the folder "Splash" beside the program, shown for four
// seconds in a borderless window with a strip below it that holds "Hide this at next startup".
class Splash : public QWidget {
    Q_OBJECT
  public:
    Splash(Desktop& desktop, SettingsStore& settings, QString programFolder);

    // Shows the splash when enabled and a picture exists, waits four seconds while handling
    // window events, and hides it again. Returns at once when there is nothing to show.
    void SplashShow();

    // Stores the check box's state under "ShowAgain": "1" ticked, "0" unticked.
    void Check1_Click();

    // The picture the splash would show: the first ordinary, non-hidden file of the folder, in
    // order of name. Empty when the folder is missing or holds no such file.
    static QString PicturePath(const QString& programFolder);

    // Whether a stored "ShowAgain" text suppresses the splash: it reads as a number other than
    // 0. A text that is not a number reads as 0.
    static bool Suppresses(const QString& showAgain);

    // Whether the last SplashShow showed the window.
    bool WasShown() const { return shown_; }

    QCheckBox* Check1;
    QWidget* Line1;
    QWidget* Line2;
    QWidget* Line3;
    QWidget* Line4;
    QLabel* Image1;

  private:
    void SplashWait(double seconds);

    Desktop& desktop_;
    SettingsStore& settings_;
    QString programFolder_;
    bool shown_ = false;
};
