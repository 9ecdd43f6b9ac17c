// Name matching with '*' and '?' for directory enumeration; the same on
// every backend.
#include "os/wildcard.h"

namespace vrx::os {

// Iterative with one backtrack point (the last '*' seen), so no pattern
// makes it slow: each character of the name is passed at most twice per star.
bool wildcard_match(const char* pat, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '?' || (*pat != '*' && *pat == *name)) {
      ++pat;
      ++name;
    } else if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

}  // namespace vrx::os
