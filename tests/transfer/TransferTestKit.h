#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>
#include <memory>

#include "ftp/FtpSession.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ModelView.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSettings.h"
#include "transfer/RefreshList.h"
#include "transfer/RemoteFileList.h"

// Sessions with short time limits, so that a test meeting a broken server fails quickly.
inline FtpSessionFactory QuickSessions() {
    return [] { return std::make_unique<FtpSession>(FtpTimeouts{5, 5, 5}); };
}

// Connection texts that reach `server` with the remote folder "/".
inline TestSettings SettingsFor(const FtpServer& server) {
    TestSettings settings;
    settings.host = server.Host();
    settings.port = server.PortText();
    settings.user = server.User();
    settings.password = server.Password();
    return settings;
}

// The box every command shows at its end.
inline ShownBox DoneBox() {
    return {QStringLiteral("Done."), QStringLiteral("Calvanta"), MsgIcon::None, MsgButtons::Ok};
}

inline ShownBox CouldNotConnectBox() {
    return {QStringLiteral("Could not connect."), QStringLiteral("Could not connect"),
            MsgIcon::Exclamation, MsgButtons::Ok};
}

// Whether a box is the error report of `location` at step `step`.
inline bool IsReportAt(const ShownBox& box, const QString& location, int step) {
    return box.title == QStringLiteral("Application Error") &&
           box.text.contains(QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
                             QString::number(step) + QStringLiteral("\r\r"));
}

// Ticks row `row` (from 1) of the remote list shown in `view`, as a click on its box does.
inline void Tick(QTreeView& view, int row) {
    QAbstractItemModel* model = view.model();
    model->setData(model->index(row - 1, 0), Qt::Checked, Qt::CheckStateRole);
}

// "Refresh List", then every listed row ticked; returns the rows' texts sorted.
inline QStringList RefreshAndTickAll(Desktop& desktop, const ConnectionSettings& settings,
                                     RemoteFileList& remote, QTreeView& view) {
    command::RefreshRemoteList(desktop, settings, remote, QuickSessions());
    QStringList rows;
    for (int row = 1; row <= remote.RowCount(); ++row) {
        rows << remote.TextAt(row);
        Tick(view, row);
    }
    rows.sort();
    return rows;
}
