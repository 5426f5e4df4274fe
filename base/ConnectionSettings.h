#pragma once

#include <QString>

// The six texts of the main window's boxes. Commands read them at the moment they need them, and
// the folder pickers write the folder texts (which stores them, like any change of a box).
class ConnectionSettings {
  public:
    virtual ~ConnectionSettings() = default;
    virtual QString HostName() const = 0;
    virtual QString Port() const = 0;
    virtual QString UserName() const = 0;
    virtual QString Password() const = 0;
    virtual QString RemoteFolder() const = 0;
    virtual QString LocalFolder() const = 0;
    virtual void SetRemoteFolder(const QString& text) = 0;
    virtual void SetLocalFolder(const QString& text) = 0;
};
