#pragma once

#include <QString>
#include <memory>
#include <optional>

// Where the settings store keeps its texts: one section of one place, one text per key. The store
// picks one of these once, when it is made (base/SettingsStore.h).
class SettingsBackend {
  public:
    virtual ~SettingsBackend() = default;

    // The stored text of `key`; nothing when the key is absent, holds no text or the place cannot
    // be read.
    virtual std::optional<QString> Text(const QString& key) const = 0;

    // Creates the key or replaces its text; false when the text could not be stored.
    virtual bool Store(const QString& key, const QString& text) = 0;
};

// The section `section` of the INI file at `path` (its text: base/SettingsFile.h). The file is
// private to the user (it holds the password): its folder is created 0700 and the file is 0600 at
// every moment it exists. Only the key's value changes at a save, every other byte of the file
// stays, and nothing is written when the key already holds the text, or a longer text of which
// the text is what a text box shows (SettingsStore::kLongestBoxText).
std::unique_ptr<SettingsBackend> MakeIniSettings(QString path, QString section);

// The subkey `section` of the Windows registry key `keyPath` ("HKEY_CURRENT_USER\..."), each text
// a string value. Elsewhere than on Windows it reads nothing and stores nothing.
std::unique_ptr<SettingsBackend> MakeRegistrySettings(QString keyPath, QString section);
