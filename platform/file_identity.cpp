#include "platform/file_identity.h"

namespace vivedezov {

bool IsSameFile(const std::string& first, const std::string& second) {
  const auto a = IdentifyFile(first);
  const auto b = IdentifyFile(second);
  return a && b && a->SameFileAs(*b);
}

}  // namespace vivedezov
