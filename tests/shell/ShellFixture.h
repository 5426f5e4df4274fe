#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "base/ProgramEnd.h"
#include "base/SettingsStore.h"
#include "locallist/LocalFileList.h"
#include "shell/Form1.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "transfer/RemoteFileList.h"

// The hand cursor the program ships with.
inline QString ShippedCursorPath() {
    return QStringLiteral(CALVANTA_TEST_SERVERS_DIR "/../../../assets/HAND-M.CUR");
}

// A private program folder (for the optional extras) and a private settings file per test.
class ShellTest : public ::testing::Test {
  protected:
    QString ProgramFolder() const { return dir_.path() + QStringLiteral("/program"); }
    QString SettingsPath() const { return dir_.path() + QStringLiteral("/config/Marrowick.ini"); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(ProgramFolder());
        settings = std::make_unique<SettingsStore>(SettingsPath());
    }

    // Writes a file below the program folder, creating its folders.
    void WriteProgramFile(const QString& relative, const QByteArray& data) {
        WriteFile(ProgramFolder() + u'/' + relative, data);
    }

    // The main window as the start-up sequence leaves it, its lists showing the program's rows.
    std::unique_ptr<Form1> LoadedForm() {
        auto form = std::make_unique<Form1>(desktop, *settings, ProgramFolder());
        form->ListView1->setModel(&localFiles.Model());
        form->ListView2->setModel(&remoteFiles.Model());
        form->Form_Load();
        return form;
    }

    static void ShowActive(QWidget& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    FakeDesktop desktop;
    std::unique_ptr<SettingsStore> settings;
    LocalFileList localFiles;
    RemoteFileList remoteFiles;

  private:
    QTemporaryDir dir_;
};

// Replaces the end of the program for the life of a test, counting the calls.
class EndProgramRecorder {
  public:
    EndProgramRecorder() : previous_(SetEndProgramFunction([this] { ++calls; })) {}
    ~EndProgramRecorder() { SetEndProgramFunction(previous_); }
    int calls = 0;

  private:
    std::function<void()> previous_;
};
