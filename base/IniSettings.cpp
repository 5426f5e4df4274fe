#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "base/SettingsBackend.h"
#include "base/SettingsFile.h"
#include "base/SettingsStore.h"
#include "platform/Platform.h"

namespace {
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the missing folders of `folder`, each private to the user.
bool MakePrivateFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists() || !MakePrivateFolder(info.absolutePath()))
        return false;
    return QDir().mkdir(folder, kPrivateFolder);
}

// How long a save waits for another run of the program that is saving the same file at the
// moment (the lock's name is the one QSettings uses, so earlier versions take part too).
constexpr int kLockWaitMs = 3000;

// The file's bytes: empty when it does not exist; nothing when it cannot be read or is not a
// regular file (reading a pipe would wait for a writer for ever).
std::optional<QByteArray> FileBytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QByteArray();
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

class IniSettings : public SettingsBackend {
  public:
    IniSettings(QString path, QString section)
        : path_(std::move(path)), section_(std::move(section)) {}

    std::optional<QString> Text(const QString& key) const override {
        const std::optional<QByteArray> file = FileBytes(path_);
        if (!file)
            return std::nullopt;
        const QMap<QString, QString> texts = settingsfile::ReadSection(*file, section_);
        const auto stored = texts.constFind(key);
        if (stored == texts.cend())
            return std::nullopt;
        return *stored;
    }

    bool Store(const QString& key, const QString& text) override;

  private:
    bool Unchanged(const QString& key, const QString& text) const;

    QString path_;
    QString section_;
};

bool IniSettings::Unchanged(const QString& key, const QString& text) const {
    const std::optional<QString> stored = Text(key);
    if (!stored)
        return false;
    // A text box holds at most 32,767 characters: a longer text comes back cut, unchanged by the
    // user.
    constexpr qsizetype kLongest = SettingsStore::kLongestBoxText;
    return *stored == text || (stored->size() > kLongest && text == stored->first(kLongest));
}

bool IniSettings::Store(const QString& key, const QString& text) {
    // The file is made private before the value goes in (and at every save, changed or not): the
    // new file written beside it takes the old file's permissions. Only a regular file is: a link
    // to a device or a pipe never has its target's rights changed, and cannot be saved to.
    const QFileInfo info(path_);
    const bool exists = info.exists() || info.isSymLink();
    if (exists && !platform::MakeFilePrivate(path_))
        return false;
    // The start-up puts the stored texts into the boxes, whose change handlers save them back:
    // nothing is written then, so the file keeps its bytes until the user changes a text. (A key
    // absent from the file is stored with the default the box shows, as the first run always
    // did: a line is added, no byte of the file changes.)
    if (Unchanged(key, text))
        return true;
    if (!MakePrivateFolder(info.absolutePath()))
        return false;
    if (!exists) {
        // A new store file is created private from the start.
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
            return false;
    }
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;
    const std::optional<QByteArray> old = FileBytes(path_);
    if (!old)
        return false;
    // Only the key's value changes: other keys, other sections and lines this program cannot read
    // keep their bytes.
    const std::optional<QByteArray> edited = settingsfile::WithText(*old, section_, key, text);
    if (!edited)
        return false;
    // Written beside the file and put in its place, so that a failed write leaves the old file.
    QSaveFile file(path_);
    return file.open(QIODevice::WriteOnly) && file.write(*edited) == edited->size() &&
           file.commit();
}

}  // namespace

std::unique_ptr<SettingsBackend> MakeIniSettings(QString path, QString section) {
    return std::make_unique<IniSettings>(std::move(path), std::move(section));
}
