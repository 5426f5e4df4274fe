#pragma once

#include "base/ConnectionSettings.h"

// The six connection texts as plain values, for commands tested without the main window.
struct TestSettings : ConnectionSettings {
    QString host, port = QStringLiteral("21"), user, password, remoteFolder = QStringLiteral("/"),
                  localFolder;
    QString HostName() const override { return host; }
    QString Port() const override { return port; }
    QString UserName() const override { return user; }
    QString Password() const override { return password; }
    QString RemoteFolder() const override { return remoteFolder; }
    QString LocalFolder() const override { return localFolder; }
    void SetRemoteFolder(const QString& text) override { remoteFolder = text; }
    void SetLocalFolder(const QString& text) override { localFolder = text; }
};

// A window pointer that only remembers its kind.
#include "base/PointerControl.h"
struct TestPointer : PointerControl {
    PointerKind kind = PointerKind::Default;
    PointerKind Pointer() const override { return kind; }
    void SetPointer(PointerKind k) override { kind = k; }
};
