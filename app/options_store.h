// The two numbering options in the per-user settings store: organisation and
// application "Vivedezov", group "Settings", values "True"/"False".
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace vivedezov {

inline constexpr char kSettingsOrganization[] = "Vivedezov";
inline constexpr char kSettingsApplication[] = "Vivedezov";
inline constexpr char kSettingsGroup[] = "Settings";
inline constexpr char kUseHexKey[] = "UseHex";
inline constexpr char kStartAtZeroKey[] = "StartAtZero";

// The one place the store is made: the platform's native per-user store
// (the registry on Windows, an INI file under XDG_CONFIG_HOME elsewhere), or
// the INI file given to SetOptionsStoreFileForTests, or the native store at
// the location given to SetNativeOptionsStoreForTests.
[[nodiscard]] std::unique_ptr<QSettings> OpenOptionsStore();

// Gives the application the store's organisation and application names, so
// that the per-user folders Qt names after them agree with the store: the
// data folder that holds an installed program's backup copy is
// ~/.local/share/Vivedezov/Vivedezov beside ~/.config/Vivedezov/Vivedezov.conf
// (under %APPDATA% on Windows). Called once at start, before any folder is
// looked up.
void NameApplicationAfterSettingsStore();

// Tests keep the options in an INI file of their own. An empty text undoes it.
void SetOptionsStoreFileForTests(const QString& iniPath);

// Test runs on Windows keep the native store under a registry key of their
// own, given as a full path ("HKEY_CURRENT_USER\\Software\\..."): nothing in
// the environment moves the user's key the way XDG_CONFIG_HOME moves the
// store's file elsewhere. An INI file set for a test still comes first. An
// empty text undoes it.
void SetNativeOptionsStoreForTests(const QString& location);

// `key` is kUseHexKey or kStartAtZeroKey; both functions add the group
// themselves, so `store` is used as OpenOptionsStore makes it (no group begun).

// Reads an option's stored text: "True"/"False" in any letter case, or a
// number, 0 meaning off and any other on. A missing key, an empty value and
// anything else read as on, the options' default.
[[nodiscard]] bool ReadOption(const QSettings& store, const QString& key);

// Stores "True" or "False" under the key at once. False when the store could
// not be written (read-only file or folder, full disk); the caller carries on,
// the option only fails to persist.
bool WriteOption(QSettings& store, const QString& key, bool on);

}  // namespace vivedezov
