// Deck structure stages of a read: lines owed from earlier calls, the section
// machine and the end of the deck file. Sections are not tracked yet.
#include "reader/read_call.h"

namespace vrx::reader {

// Until the section machine is in place nothing is ever owed.
Step deliver_pending_line(ReadCall&) { return Step::kGoOn; }

// Until the section machine is in place a statement keeps the type of the
// section it was read in and changes no section.
Step run_section_machine(ReadCall&) { return Step::kGoOn; }

// Until generated delimiters are in place the deck simply ends: every later
// call returns 1.
Step end_of_deck_file(ReadCall& call) {
  reader.continuation = kContDeckEnded;
  call.state = kContDeckEnded;
  return Step::kEnded;
}

}  // namespace vrx::reader
