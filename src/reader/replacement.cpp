// Symbolic replacement stages of a read: "%" directives and the substitution
// of references. Not applied yet: such lines are delivered as read.
#include "reader/read_call.h"

namespace vrx::reader {

Step handle_directive(ReadCall&) { return Step::kGoOn; }

void substitute_references(ReadCall&) {}

}  // namespace vrx::reader

namespace vrx::reader {

// No variables are kept yet: nothing to report or release.
void finish_replacement() {}

}  // namespace vrx::reader
