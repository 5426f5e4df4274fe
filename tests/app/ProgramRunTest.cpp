/*
 * Runs the built program as a separate process, as a user would start it, and checks that it
 * starts up and ends cleanly on SIGTERM. SetUp sets the process environment: Qt's offscreen
 * platform, so no display is needed, and XDG_CONFIG_HOME pointed at a temporary folder, where
 * SettingsFile expects the program's INI file. Each test finishes that environment before Start,
 * lets WaitForRestore poll the INI file until the start-up has written "/" as the remote folder,
 * checks that the process is still running, and then sends SIGTERM. TearDown kills any process a
 * failed assertion left running.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "tests/support/QtPrinters.h"

namespace {

// Windows has no SIGTERM, and keeps the settings in the registry rather than in an INI file.
#ifdef Q_OS_WIN
constexpr bool kPosixProgramEnd = false;
#else
constexpr bool kPosixProgramEnd = true;
#endif

// The real program, started headless with a private settings folder.
class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The check comes first, so that on Windows no settings folder or binary is looked at.
        if (!kPosixProgramEnd) {
            GTEST_SKIP() << "these tests end the program with SIGTERM and read its INI settings "
                            "file; Windows, and so Wine, has no SIGTERM and keeps the settings "
                            "in the registry";
        }
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QFile::exists(Binary())) << Binary().toStdString();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("XDG_CONFIG_HOME", home_.path());
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    static QString Binary() { return QStringLiteral(CALVANTA_BINARY_DIR "/bin/calvanta"); }
    QString SettingsFile() const { return home_.path() + "/Marrowick/Marrowick.ini"; }

    // A stand-in spreadsheet program on PATH, so the start-up does not stop at its message.
    void WithSpreadsheetProgram() {
        const QString bin = home_.path() + "/bin";
        QDir().mkpath(bin);
        QFile program(bin + "/localc");
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Putting the folder first on PATH means this script is found before any other localc; it
        // has only its first line, so it ends at once.
        env_.insert("PATH", bin + ":" + env_.value("PATH"));
    }

    void Start() {
        // The environment is copied when the process starts, so anything inserted into env_ after
        // Start never reaches it.
        process_.setProcessEnvironment(env_);
        process_.start(Binary(), {});
        ASSERT_TRUE(process_.waitForStarted(10000));
    }

    // Waits until the start-up has restored the remote folder (which stores it once).
    bool WaitForRestore(int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            // A new QSettings on each round reads the file again from disk and sees what the
            // program has written since.
            QSettings stored(SettingsFile(), QSettings::IniFormat);
            if (stored.value("Calvanta/Remote Folder").toString() == "/") {
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }

    void ExpectCleanEndOnSigterm() {
#ifndef Q_OS_WIN
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
#endif
        // An exit code of 0 with NormalExit shows that the program caught the signal and returned
        // normally; a process killed by the signal itself is reported as CrashExit.
        ASSERT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    QProcess process_;
};

TEST_F(ProgramRun, FirstStartShowsTheSplashRestoresDefaultsAndEndsCleanlyOnSigterm) {
    WithSpreadsheetProgram();
    QElapsedTimer startUp;
    startUp.start();
    Start();
    ASSERT_TRUE(WaitForRestore(20000)) << process_.readAllStandardError().toStdString();
    // The splash picture beside the program holds the start-up for four seconds.
    EXPECT_GE(startUp.elapsed(), 3900);
    // The program must still be running afterwards, so the start-up did not end the program by
    // itself.
    QThread::msleep(1500);
    ASSERT_EQ(process_.state(), QProcess::Running);
    ExpectCleanEndOnSigterm();
}

TEST_F(ProgramRun, EndsCleanlyWhileTheSpreadsheetMessageIsOpen) {
    QDir().mkpath(home_.path() + "/Marrowick");
    {
        QSettings stored(SettingsFile(), QSettings::IniFormat);
        stored.setValue("Calvanta/ShowAgain", "1");
    }
    // PATH and the XDG data folders point at empty places under the temporary home, so nothing is
    // found there and the start-up stops at its message.
    env_.insert("PATH", home_.path() + "/empty-bin");
    env_.insert("XDG_DATA_HOME", home_.path() + "/data");
    env_.insert("XDG_DATA_DIRS", home_.path() + "/data");
    Start();
    ASSERT_TRUE(WaitForRestore(10000)) << process_.readAllStandardError().toStdString();
    QThread::msleep(1000);
    ASSERT_EQ(process_.state(), QProcess::Running);
    ExpectCleanEndOnSigterm();
}

}  // namespace
