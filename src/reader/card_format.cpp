// Card formatting: turns a line as read into the card image the caller gets
// (tab stops, normalised characters, comment part, significant length).
//
// Two paths give the same card byte for byte. Most deck lines hold no tab,
// no quote and no "$": every character then stays in its own column, the
// quote state cannot change and no comment part starts before the column
// limit, so the line is copied sixteen or eight characters at a time. Any
// other line takes the character-by-character path.
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VRX_CARD_BLOCKS_OF_16 1
#endif

#include "reader/reader.h"

namespace vrx::reader {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when all eight bytes are in 0x20..0x5F (the blank, digits, upper-case
// letters and punctuation, which the class table maps to themselves; the tab
// is below the range, lower-case letters and other bytes above it) and none
// is "$", "%", "&" or a quote (0x24..0x27: only "$" and the quote need the
// byte path, the other two are rare enough to take it too). One test: a byte
// of 0x80 or above flags itself (whatever it carries into its neighbours,
// the word is refused anyway); below it the sums are exact, and the
// 0x24..0x27 test flags nothing below its first true match.
inline bool plain_block(uint64_t w) {
  uint64_t at_least_20 = w + kOnes * (0x80 - 0x20);
  uint64_t at_least_60 = w + kOnes * (0x80 - 0x60);
  uint64_t v = w ^ (kOnes * 0x24);
  uint64_t dollar_to_quote = (v - kOnes * 4) & ~v;
  return ((w | ~at_least_20 | at_least_60 | dollar_to_quote) & kHighs) == 0;
}

#ifdef VRX_CARD_BLOCKS_OF_16
// plain_block over sixteen bytes at once; copies them to the card when they
// are plain. (Signed compares: bytes of 0x80 and above are below 0x20.)
inline bool copy_plain_16(const unsigned char* s, char* card) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i in_range = _mm_and_si128(_mm_cmpgt_epi8(w, _mm_set1_epi8(0x1F)),
                                         _mm_cmplt_epi8(w, _mm_set1_epi8(0x60)));
  const __m128i dollar_to_quote = _mm_and_si128(_mm_cmpgt_epi8(w, _mm_set1_epi8(0x23)),
                                                _mm_cmplt_epi8(w, _mm_set1_epi8(0x28)));
  if (_mm_movemask_epi8(_mm_andnot_si128(dollar_to_quote, in_range)) != 0xFFFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(card), w);
  return true;
}
#endif

// Blank-fills card[0..count-1]: eight at a time (the last eight overlap
// the ones before) for the few dozen columns a card usually has left.
inline void fill_blanks(char* card, int64_t count) {
  constexpr uint64_t kEightBlanks = kOnes * ' ';
  if (count >= 8) {
    for (int64_t i = 0; i + 8 <= count; i += 8) std::memcpy(card + i, &kEightBlanks, 8);
    std::memcpy(card + count - 8, &kEightBlanks, 8);
  } else {
    for (int64_t i = 0; i < count; ++i) card[i] = ' ';
  }
}

inline bool needs_byte_path(unsigned char c) { return c == '\t' || c == '\'' || c == '$'; }

// Copies line[0..n-1] into card[0..n-1]: normalised below column `limit`
// when `normalise`, as read from it on. False (card partly written) when
// the line holds a tab, or a quote or "$" below the limit.
bool copy_plain_line(const unsigned char* s, int64_t n, char* card, int64_t limit,
                     bool normalise) {
  const int64_t m = n < limit ? n : limit;
  const unsigned char* table = reader.normalised_char;
  // Eight characters at a time; the last block of a line of 8 or more
  // overlaps the one before it (its characters get the same card bytes).
  auto block = [&](int64_t i) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (plain_block(w)) {
      std::memcpy(card + i, &w, 8);
      return true;
    }
    for (int j = 0; j < 8; ++j) {
      unsigned char c = s[i + j];
      if (needs_byte_path(c)) return false;
      card[i + j] = static_cast<char>(normalise ? table[c] : c);
    }
    return true;
  };
  if (m >= 8) {
    int64_t i = 0;
#ifdef VRX_CARD_BLOCKS_OF_16
    // Sixteen at a time where they are plain; the two halves of any other
    // block take the eight-character path (normalising, or refusing).
    for (; i + 16 <= m; i += 16)
      if (!copy_plain_16(s + i, card + i) && !(block(i) && block(i + 8))) return false;
#endif
    for (; i + 8 <= m; i += 8)
      if (!block(i)) return false;
    if (i < m && !block(m - 8)) return false;
  } else {
    for (int64_t i = 0; i < m; ++i) {
      if (needs_byte_path(s[i])) return false;
      card[i] = static_cast<char>(normalise ? table[s[i]] : s[i]);
    }
  }
  // Beyond the limit the line is comment part: only a tab still matters.
  if (n > m) {
    if (std::memchr(s + m, '\t', static_cast<size_t>(n - m))) return false;
    std::memcpy(card + m, s + m, static_cast<size_t>(n - m));
  }
  return true;
}

}  // namespace

void format_card(const char* line, int64_t line_length, char* card, int64_t card_length,
                 int64_t* significant, int mode, int64_t* open_quote, int64_t type) {
  if (line && line_length >= 1 && card && card_length >= 1) {
    const int64_t limit = (card_length == 80 && type < kTypeBeginBulk) ? 72 : card_length;
    const int64_t n = line_length < card_length ? line_length : card_length;
    const int64_t quote_in = open_quote ? *open_quote : 0;
    const bool normalise = mode == kUpperCaseAll || (mode == kKeepCase && quote_in == 0);
    const auto* s = reinterpret_cast<const unsigned char*>(line);
    if (copy_plain_line(s, n, card, limit, normalise)) {
      if (n < card_length) fill_blanks(card + n, card_length - n);
      // Every character below the limit that is not a blank is significant;
      // the quote state is handed back unchanged.
      int64_t k = n < limit ? n : limit;
      while (k > 0 && s[k - 1] == ' ') --k;
      if (significant) *significant = k;
      return;
    }
  }
  format_card_bytewise(line, line_length, card, card_length, significant, mode, open_quote,
                       type);
}

void format_card_bytewise(const char* line, int64_t line_length, char* card,
                          int64_t card_length, int64_t* significant, int mode,
                          int64_t* open_quote, int64_t type) {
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
