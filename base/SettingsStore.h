#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "base/SettingsKeys.h"

class SettingsBackend;

// The user's settings, kept between runs: application "Marrowick", section "Calvanta", one text
// value per key (the program's keys: base/SettingsKeys.h). On Windows in the registry; elsewhere
// an INI file private to the user (it holds the password): its folder is created 0700 and the file
// is 0600 at every moment it exists. The two places are the backends of base/SettingsBackend.h,
// one chosen when the store is made.
class SettingsStore {
  public:
    // The user's store (see platform::DefaultSettingsLocation).
    SettingsStore();
    // The store kept in the given INI file.
    explicit SettingsStore(QString iniPath);
    SettingsStore(SettingsStore&&) noexcept;
    ~SettingsStore();

    // The stored text of `key`, or `defaultText` when the key is absent. A key stored with an
    // empty text gives the empty text.
    QString GetSetting(const QString& key, const QString& defaultText) const;
    // The stored text of one of the program's keys, or the key's default when it is absent.
    QString GetSetting(const SettingsKey& key) const;

    // Creates the key or replaces its text, and writes the file at once; only the key's value
    // changes, every other byte of the file stays. Nothing is written when the key already holds
    // `text`, or a longer text of which `text` is what a text box shows. False when the file
    // could not be written or is not a regular file; the first such failure of the store is
    // passed to the failure handler.
    bool SaveSetting(const QString& key, const QString& text);
    bool SaveSetting(const SettingsKey& key, const QString& text);

    // Called with the file's path the first time a save fails (so the user hears of it once per
    // run, not at every keystroke).
    void SetSaveFailureHandler(std::function<void(const QString& path)> handler);

    const QString& Path() const { return path_; }

    // Another section of the same place, for what is kept beside the settings but is not one of
    // them (the remembered servers): a section of the same file, or a key of its own beside
    // "Calvanta" in the registry.
    std::unique_ptr<SettingsBackend> Section(const QString& section) const;

    // The most characters a text box of the main window holds; longer stored texts show cut.
    static constexpr qsizetype kLongestBoxText = 32767;

  private:
    QString path_;
    bool registry_ = false;
    std::unique_ptr<SettingsBackend> backend_;
    std::function<void(const QString&)> onSaveFailed_;
    bool failureTold_ = false;
};
