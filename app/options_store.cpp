#include "app/options_store.h"

#include <QCoreApplication>

namespace vivedezov {
namespace {

QString& StoreFileForTests() {
  static QString path;
  return path;
}

QString& NativeStoreForTests() {
  static QString location;
  return location;
}

QString GroupKey(const QString& key) { return QLatin1String(kSettingsGroup) + QLatin1Char('/') + key; }

}  // namespace

std::unique_ptr<QSettings> OpenOptionsStore() {
  const QString& testFile = StoreFileForTests();
  if (!testFile.isEmpty()) return std::make_unique<QSettings>(testFile, QSettings::IniFormat);
  const QString& testNative = NativeStoreForTests();
  if (!testNative.isEmpty()) return std::make_unique<QSettings>(testNative, QSettings::NativeFormat);
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication));
}

void NameApplicationAfterSettingsStore() {
  QCoreApplication::setOrganizationName(QLatin1String(kSettingsOrganization));
  QCoreApplication::setApplicationName(QLatin1String(kSettingsApplication));
}

void SetOptionsStoreFileForTests(const QString& iniPath) { StoreFileForTests() = iniPath; }

void SetNativeOptionsStoreForTests(const QString& location) { NativeStoreForTests() = location; }

bool ReadOption(const QSettings& store, const QString& key) {
  // toString() also covers a number stored natively (a registry DWORD).
  const QString text = store.value(GroupKey(key)).toString().trimmed();
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  if (isNumber) return number != 0;
  return true;
}

bool WriteOption(QSettings& store, const QString& key, bool on) {
  store.setValue(GroupKey(key), on ? QStringLiteral("True") : QStringLiteral("False"));
  store.sync();
  return store.status() == QSettings::NoError;
}

}  // namespace vivedezov
