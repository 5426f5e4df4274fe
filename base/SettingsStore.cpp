#include "base/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/Platform.h"

namespace {
const QString kSection = QStringLiteral("Calvanta");
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthersRights =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Creates the missing folders of `folder`, each private to the user.
bool MakePrivateFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists() || !MakePrivateFolder(info.absolutePath()))
        return false;
    return QDir().mkdir(folder, kPrivateFolder);
}
}  // namespace

SettingsStore::SettingsStore() {
    const platform::SettingsLocation location = platform::DefaultSettingsLocation();
    path_ = location.path;
    registry_ = location.registry;
}

SettingsStore::SettingsStore(QString iniPath) : path_(std::move(iniPath)) {}

QString SettingsStore::GetSetting(const QString& key, const QString& defaultText) const {
    QSettings settings(path_, registry_ ? QSettings::NativeFormat : QSettings::IniFormat);
    settings.beginGroup(kSection);
    if (!settings.contains(key)) {
        return defaultText;
    }
    return settings.value(key).toString();
}

bool SettingsStore::SaveSetting(const QString& key, const QString& text) {
    const bool saved = Write(key, text);
    if (!saved && !failureTold_) {
        failureTold_ = true;
        if (onSaveFailed_)
            onSaveFailed_(path_);
    }
    return saved;
}

void SettingsStore::SetSaveFailureHandler(std::function<void(const QString&)> handler) {
    onSaveFailed_ = std::move(handler);
}

bool SettingsStore::Write(const QString& key, const QString& text) {
    if (registry_) {
        QSettings settings(path_, QSettings::NativeFormat);
        settings.setValue(kSection + QLatin1Char('/') + key, text);
        settings.sync();
        return settings.status() == QSettings::NoError;
    }
    if (!MakePrivateFolder(QFileInfo(path_).absolutePath()))
        return false;
    // The file is made private before the value goes in: the new file written beside it takes
    // the old file's permissions, and a new store file is created private from the start.
    if (QFileInfo::exists(path_)) {
        // Only the group's and others' rights go: a file the user made read-only stays so.
        const QFileDevice::Permissions now = QFile::permissions(path_);
        const QFileDevice::Permissions owner = now & kPrivateFolder;
        if ((now & kOthersRights) && !QFile::setPermissions(path_, owner))
            return false;
    } else {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
            return false;
    }
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(kSection);
    settings.setValue(key, text);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}
