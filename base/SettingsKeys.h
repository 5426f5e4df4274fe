#pragma once

#include <QStringView>

// The keys the program keeps in the settings store (section "Calvanta" of application
// "Marrowick"), each with the text it reads as while it is absent. These names are what earlier
// versions stored: a renamed key would lose the user's settings.
struct SettingsKey {
    QStringView name;
    QStringView defaultText;
};

namespace settingskey {

// The six texts of the main window, each stored when its box changes and restored at start-up.
inline constexpr SettingsKey kHostName{u"HostName", u""};
inline constexpr SettingsKey kPort{u"Port", u"21"};
inline constexpr SettingsKey kUserName{u"UserName", u""};
inline constexpr SettingsKey kPassword{u"Password", u""};
inline constexpr SettingsKey kLocalFolder{u"Local Folder", u""};
inline constexpr SettingsKey kRemoteFolder{u"Remote Folder", u"/"};
// "1" when the user chose to hide the splash window at the next start, "0" to show it.
inline constexpr SettingsKey kShowAgain{u"ShowAgain", u"0"};
// The extension last confirmed for "Add All Excel Files In Folder". Stored only: the prompt always
// offers "xl*", so nothing reads it.
inline constexpr SettingsKey kExtension{u"Extension", u""};

// Every key of the store, in the order above.
inline constexpr SettingsKey kAll[] = {kHostName,    kPort,         kUserName,  kPassword,
                                       kLocalFolder, kRemoteFolder, kShowAgain, kExtension};

}  // namespace settingskey
