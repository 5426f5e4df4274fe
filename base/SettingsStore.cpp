/*
 * Keeps the user's settings through one backend chosen at construction. The default constructor
 * asks the platform for a path and whether it is the registry; the path constructor always uses an
 * INI file. Reads fall back to a default text, and only the first failed save of a store reaches
 * the handler, with the path.
 */
#include "base/SettingsStore.h"

#include "base/SettingsBackend.h"
#include "platform/Platform.h"

namespace {
const QString kSection = QStringLiteral("Calvanta");
}  // namespace

SettingsStore::SettingsStore() {
    const platform::SettingsLocation location = platform::DefaultSettingsLocation();
    path_ = location.path;
    registry_ = location.registry;
    backend_ = Section(kSection);
}

// Uses the store's own path and registry flag, so a store made from an INI path gives sections of
// that same file.
std::unique_ptr<SettingsBackend> SettingsStore::Section(const QString& section) const {
    return registry_ ? MakeRegistrySettings(path_, section) : MakeIniSettings(path_, section);
}

SettingsStore::SettingsStore(QString iniPath)
    : path_(std::move(iniPath)), backend_(MakeIniSettings(path_, kSection)) {}

SettingsStore::SettingsStore(SettingsStore&&) noexcept = default;
SettingsStore::~SettingsStore() = default;

QString SettingsStore::GetSetting(const QString& key, const QString& defaultText) const {
    return backend_->Text(key).value_or(defaultText);
}

QString SettingsStore::GetSetting(const SettingsKey& key) const {
    return GetSetting(key.name.toString(), key.defaultText.toString());
}

bool SettingsStore::SaveSetting(const QString& key, const QString& text) {
    const bool saved = backend_->Store(key, text);
    // The flag is set even without a handler, so a handler set after the first failure never hears
    // of it.
    if (!saved && !failureTold_) {
        failureTold_ = true;
        if (onSaveFailed_)
            onSaveFailed_(path_);
    }
    return saved;
}

bool SettingsStore::SaveSetting(const SettingsKey& key, const QString& text) {
    return SaveSetting(key.name.toString(), text);
}

void SettingsStore::SetSaveFailureHandler(std::function<void(const QString&)> handler) {
    onSaveFailed_ = std::move(handler);
}
