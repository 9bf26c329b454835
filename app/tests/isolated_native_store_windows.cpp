// Linked into every Qt Test program of the Windows build. There the options
// live in the registry, which nothing in the environment moves the way
// XDG_CONFIG_HOME moves the store elsewhere: so each test run keeps them under
// a key of its own, made on first write and removed when the run ends. No test
// reads what another run left, and none touches the user's own options.
#include <windows.h>

#include <QUuid>

#include "app/options_store.h"
#include "isolated_native_store.h"

namespace vivedezov::testing {
namespace {

class IsolatedNativeStore {
 public:
  IsolatedNativeStore()
      : subkey_("Software\\Vivedezov test " + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    SetNativeOptionsStoreForTests(key());
  }
  ~IsolatedNativeStore() {
    SetNativeOptionsStoreForTests(QString());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(subkey_.utf16()));
  }
  IsolatedNativeStore(const IsolatedNativeStore&) = delete;
  IsolatedNativeStore& operator=(const IsolatedNativeStore&) = delete;

  [[nodiscard]] QString key() const { return "HKEY_CURRENT_USER\\" + subkey_; }

 private:
  QString subkey_;
};

// Made before main() runs, removed after it returns.
const IsolatedNativeStore store;

}  // namespace

QString IsolatedNativeStoreKey() { return store.key(); }

}  // namespace vivedezov::testing
