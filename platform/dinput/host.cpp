/*
 * Keeps the active host table in a function-local static, filled from win32Host() on first use and
 * swapped whole by setHost.
 */
#include "dinput/host.h"

namespace dinput {
namespace {

Host& currentHost() {
  static Host table = win32Host();
  return table;
}

}  // namespace

const Host& host() { return currentHost(); }

Host setHost(const Host& replacement) {
  Host previous = currentHost();
  currentHost() = replacement;
  return previous;
}

}  // namespace dinput
