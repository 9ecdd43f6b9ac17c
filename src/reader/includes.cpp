// INCLUDE stages of a read: recognising INCLUDE, RFINCLUDE and RFALTER
// statements, and the end of an include file. Not followed yet.
#include "reader/read_call.h"

namespace vrx::reader {

// Until INCLUDE processing is in place the statement is delivered as read.
Step process_include(ReadCall&) { return Step::kGoOn; }

// No include file is ever pushed yet, so this is never reached; reading ends
// like the end of the deck file.
Step end_of_include_file(ReadCall& call) { return end_of_deck_file(call); }

}  // namespace vrx::reader
