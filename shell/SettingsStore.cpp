/*
 * Keeps text values in one section of an INI file. Each call opens a fresh QSettings on the path,
 * so a read sees what is on disk at that moment. Saving creates the folder and the file, limits
 * the file to its owner, writes the value and syncs, and then limits the file again.
 */
#include "shell/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kSection = QStringLiteral("Calvanta");
}

SettingsStore::SettingsStore() : SettingsStore(DefaultPath()) {}

SettingsStore::SettingsStore(QString iniPath) : path_(std::move(iniPath)) {}

QString SettingsStore::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Marrowick/Marrowick.ini");
}

QString SettingsStore::GetSetting(const QString& key, const QString& defaultText) const {
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(kSection);
    if (!settings.contains(key)) {
        return defaultText;
    }
    return settings.value(key).toString();
}

void SettingsStore::SaveSetting(const QString& key, const QString& text) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (!QFileInfo::exists(path_)) {
        // Create the file private to the user before the first value (the password) goes in.
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    {
        QSettings settings(path_, QSettings::IniFormat);
        settings.beginGroup(kSection);
        settings.setValue(key, text);
        settings.endGroup();
        settings.sync();
    }
    // Set again after writing, so the file ends up owner-only even when it already existed with
    // wider permissions before this call.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
