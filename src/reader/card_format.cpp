// Card formatting: turns a line as read into the card image the caller gets
// (tab stops, normalised characters, comment part, significant length).
#include <cstring>

#include "reader/reader.h"

namespace vrx::reader {

void format_card(const char* line, int64_t line_length, char* card, int64_t card_length,
                 int64_t* significant, int mode, int64_t* open_quote, int64_t type) {
  if (card_length < 0 || !card) card_length = 0;
  // Columns 73-80 of an 80-column card are not significant before the bulk data.
  const int64_t limit = (card_length == 80 && type < kTypeBeginBulk) ? 72 : card_length;
  if (card_length > 0) std::memset(card, ' ', static_cast<size_t>(card_length));
  int64_t quote_in = open_quote ? *open_quote : 0;
  if (!line || line_length < 1 || card_length < 1) {
    if (significant) *significant = 0;
    return;
  }

  enum { kNormaliseOff = -1 };
  int64_t p = 0;          // next card column, from 0
  int64_t s = 0;          // significant length
  int64_t q = quote_in;   // inside a quoted string
  bool comment = false;   // comment part reached
  int m = mode;           // normalising mode
  for (int64_t i = 0; i < line_length; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c == '\t') {
      p = (p / 8) * 8 + 7;  // the column after it is the next multiple of 8
    } else {
      if (!comment) {
        uint32_t bits = class_bits(c);
        if (bits & kClassQuote) {
          q = !q;
          s = p + 1;
        } else if (c == '$' && q == 0) {
          comment = true;
          m = kNormaliseOff;
        } else if (c != ' ') {
          s = p + 1;
        }
      }
      bool normalise = m == kUpperCaseAll || (m == kKeepCase && q == 0);
      card[p] = normalise ? normalised(c) : static_cast<char>(c);
    }
    ++p;
    if (p >= card_length) break;  // the rest of the line does not fit
    if (p >= limit) {
      comment = true;
      m = kNormaliseOff;
    }
  }
  if (significant) *significant = s;
  if (mode == kKeepCase && s >= 1 && open_quote) *open_quote = q;
}

}  // namespace vrx::reader
