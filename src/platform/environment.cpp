// get_environment_var, set_environment_var and reset_environment_var: the
// process environment for callers that cannot reach it themselves.
#include <cstring>

#include "os/alloc.h"
#include "os/os.h"
#include "platform/platform.h"
#include "vrx_platform.h"

using namespace vrx::platform;
namespace os = vrx::os;

namespace {
// Sets name to value, or removes it for a null value. Removing a variable
// that is not set leaves what the caller asked for: success.
bool set_or_remove(const char* name, const char* value) {
  uint32_t code = os::env_set(name, value);
  return code == os::error_success || (!value && code == os::kErrorEnvvarNotFound);
}
}  // namespace

extern "C" {

VRX_API char* get_environment_var(const char* name, char* buffer, int64_t size) {
  // Behaviour for a null name is open; reading nothing is the safe answer.
  if (!name) return nullptr;
  bool own = !buffer || size <= 0;
  if (own) {
    buffer = platform_state.env_value;
    size = kEnvValueBuffer;
  }
  // An empty value reads like an unset variable.
  long length = os::env_get(name, nullptr, 0);
  if (length <= 0) return nullptr;
  if (length < size) {
    os::env_get(name, buffer, static_cast<size_t>(size));
    return buffer;
  }
  // Too long for the caller's buffer (which is left as it was): the static
  // buffer holds values of up to 8191 characters.
  if (own || length >= kEnvValueBuffer) return nullptr;
  os::env_get(name, platform_state.env_value, kEnvValueBuffer);
  return platform_state.env_value;
}

VRX_API char* set_environment_var(const char* name, const char* value) {
  if (!name) return nullptr;
  size_t length = std::strlen(name);
  // The caller releases the copy with the runtime's free().
  auto* copy = static_cast<char*>(os::rt_malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, name, length + 1);
  if (!set_or_remove(name, value)) {
    os::rt_free(copy);
    return nullptr;
  }
  return copy;
}

VRX_API const char* reset_environment_var(const char* name, const char* value) {
  if (!name || name[0] == '\0') return nullptr;
  return set_or_remove(name, value) ? name : nullptr;
}

}  // extern "C"
