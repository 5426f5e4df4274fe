#pragma once

#include <QString>

// The user's settings, kept between runs: application "Marrowick", section "Calvanta", one text
// value per key. On Linux an INI file private to the user (mode 0600: it holds the password).
class SettingsStore {
  public:
    // The store in the user's configuration folder ($XDG_CONFIG_HOME/Marrowick/Marrowick.ini).
    SettingsStore();
    // The store kept in the given INI file.
    explicit SettingsStore(QString iniPath);

    static QString DefaultPath();

    // The stored text of `key`, or `defaultText` when the key is absent. A key stored with an
    // empty text gives the empty text.
    QString GetSetting(const QString& key, const QString& defaultText) const;

    // Creates the key or replaces its text, and writes the file at once.
    void SaveSetting(const QString& key, const QString& text);

    const QString& Path() const { return path_; }

  private:
    QString path_;
};
