#include "base/SettingsBackend.h"
#include "base/SettingsFile.h"
#include "platform/Platform.h"

namespace {

// The registry key the earlier Windows program kept its settings under, so that its values are
// read. Values stored by QSettings come in its own forms ("@String(...)"): only texts count.
class RegistrySettings : public SettingsBackend {
  public:
    RegistrySettings(QString keyPath, QString section)
        : sectionKey_(keyPath + QLatin1Char('\\') + section) {}

    std::optional<QString> Text(const QString& key) const override {
        const std::optional<QString> stored = platform::RegistryString(sectionKey_, key);
        return stored ? settingsfile::TextOfStored(*stored) : std::nullopt;
    }

    bool Store(const QString& key, const QString& text) override {
        return platform::SetRegistryString(sectionKey_, key, text);
    }

  private:
    QString sectionKey_;
};

}  // namespace

std::unique_ptr<SettingsBackend> MakeRegistrySettings(QString keyPath, QString section) {
    return std::make_unique<RegistrySettings>(std::move(keyPath), std::move(section));
}
