/* VRXSolverMemoryMgt: exported operations of the input deck reader, value
 * forms and Fortran-callable forms. */
#ifndef VRX_READER_H
#define VRX_READER_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* Option word bits of the options forms (GETLINOPTS, getlinecx_opts). */
#define VRX_GETLIN_OPT_INCLUDE       0x1    /* INCLUDE statements are followed */
#define VRX_GETLIN_OPT_RFINCLUDE     0x2    /* RFINCLUDE and RFALTER are followed */
#define VRX_GETLIN_OPT_FORMAT_CARD   0x8    /* tabs, upper case, comment part, column 72 */
#define VRX_GETLIN_OPT_KEYWORD       0x10   /* the statement's first word to `keyword` */
#define VRX_GETLIN_OPT_STATE         0x20   /* continuation state through `state` */
#define VRX_GETLIN_OPT_TYPE          0x40   /* statement type to `type` */
#define VRX_GETLIN_OPT_POSITION      0x80   /* include level and record number */
#define VRX_GETLIN_OPT_COMMENTS      0x100  /* "$" lines delivered as comments */
#define VRX_GETLIN_OPT_INCLUDE_ECHO  0x200  /* entering/leaving an include file echoed */
#define VRX_GETLIN_OPT_DECK          0x400  /* sections, generated CEND/BEGIN BULK/ENDDATA */
#define VRX_GETLIN_OPT_KEEP_ASSIGN   0x800  /* ASSIGN and CONNECT keep their case */
#define VRX_GETLIN_OPTIONS_GETLIN    0xF7F  /* what GETLIN and getlinec use */
#define VRX_GETLIN_OPTIONS_GETLINX   0xFFF  /* what GETLINX and getlinecx use */

/* Statement types (option 0x40). */
#define VRX_GETLIN_TYPE_BLANK            0  /* blank line; any line of another file */
#define VRX_GETLIN_TYPE_COMMENT          1  /* "$" line, echo line, error comment line */
#define VRX_GETLIN_TYPE_FILE_MANAGEMENT  2
#define VRX_GETLIN_TYPE_ENDJOB           3
#define VRX_GETLIN_TYPE_EXECUTIVE        4  /* also ALTER, COMPILE, MALTER, LINK, ... */
#define VRX_GETLIN_TYPE_ALTER_LINE       5
#define VRX_GETLIN_TYPE_CEND             6
#define VRX_GETLIN_TYPE_CASE_CONTROL     7
#define VRX_GETLIN_TYPE_BEGIN_BULK       8
#define VRX_GETLIN_TYPE_BULK             9
#define VRX_GETLIN_TYPE_BULK_SLASH      10  /* bulk line whose keyword begins with "/" */
#define VRX_GETLIN_TYPE_ENDDATA         11

/* Continuation state bits (`state` with option 0x20). A line starts a new
 * statement when bits 0x1 and 0x2 are both clear. */
#define VRX_GETLIN_CONT_COMMA        0x1   /* previous line ended with a comma */
#define VRX_GETLIN_CONT_OPEN_QUOTE   0x2   /* previous line ended inside a quote */
#define VRX_GETLIN_CONT_UPPER_CASE   0x4   /* the continued statement is upper-cased */
#define VRX_GETLIN_CONT_DECK_ENDED   0x8   /* the deck has ended: every call returns 1 */
#define VRX_GETLIN_CONT_LINK_OR_SET  0x10  /* the continued statement is LINK or SET */

/* Results of every reading entry point. */
#define VRX_GETLIN_LINE  0  /* a line was delivered */
#define VRX_GETLIN_END   1  /* nothing delivered: end of the file or of the deck */

/* Every reading entry point delivers one line of the file `file` (a file
 * number of the file layer) per call and returns 0, or 1 at the end (no
 * line delivered). The card is blank-filled first; length[0] receives the
 * significant length (length[1] too with the options forms: the length as
 * read). The keyword receives the statement's first word, blank-padded;
 * state is the continuation state exchanged with the caller; type the
 * statement type; position (two words) the include level and record
 * number. keyword, state, type, position and result may be null.
 *
 * Option words: getlinec and GETLIN 0xF7F, getlinecx and GETLINX 0xFFF,
 * the _opts forms the caller's bits. Only an options-form call with 0x400
 * or 0x1 as the very first call (or the first after a close) names the deck
 * file; any other file is read line by line without deck structure.
 *
 * C forms: a card of more than 80 bytes gets at most card_size - 1
 * characters and a NUL at card[card_size - 1]; a card of 80 bytes or less
 * is used whole without NUL. The keyword gets at most keyword_size - 1
 * characters and a NUL at keyword[keyword_size - 1]. */
VRX_API int64_t getlinec(int64_t file, char* card, int64_t card_size, int64_t* length,
                         char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                         int64_t* result);
VRX_API int64_t getlinecx(int64_t file, char* card, int64_t card_size, int64_t* length,
                          char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                          int64_t* position, int64_t* result);
VRX_API int64_t getlinecx_opts(int64_t file, int64_t options, char* card, int64_t card_size,
                               int64_t* length, char* keyword, int64_t keyword_size,
                               int64_t* state, int64_t* type, int64_t* position,
                               int64_t* result);

/* Ends the deck `file`: include files still open are reported and closed
 * (innermost first), the read statistics of the deck file and the total go
 * to standard error, the usage report of the replacement variables is
 * saved (report level above 0) and the variables are released. The deck
 * file itself stays open. Any other file number only resets the reader.
 * The next reading call starts a new deck. */
VRX_API void getlin_close(int64_t file);

/* Name of the file being read at the current include level of the deck
 * `file`, in a static buffer overwritten by the next call; null when the
 * reader has not started, `file` is not the deck file, or no name is known. */
VRX_API const char* getlin_filename(int64_t file);

/* Fortran forms: every argument by reference; the card and keyword are
 * blank-padded over their hidden lengths (no NUL). The result is stored
 * through `result` and returned. */
VRX_API int64_t GETLIN(int64_t* file, char* card, int64_t* length, char* keyword,
                       int64_t* state, int64_t* type, int64_t* result, vrx_flen card_len,
                       vrx_flen keyword_len);
VRX_API int64_t GETLINX(int64_t* file, char* card, int64_t* length, char* keyword,
                        int64_t* state, int64_t* type, int64_t* position, int64_t* result,
                        vrx_flen card_len, vrx_flen keyword_len);
VRX_API int64_t GETLINOPTS(int64_t* file, int64_t* options, char* card, int64_t* length,
                           char* keyword, int64_t* state, int64_t* type, int64_t* position,
                           int64_t* result, vrx_flen card_len, vrx_flen keyword_len);

/* Fortran form of getlin_close. */
VRX_API void GTLCLOS(int64_t* file);

/* Blank-fills `name` over its hidden length, stores the full length of the
 * current file name (0 when there is none) and copies what fits. */
VRX_API void GTLFNAM(int64_t* file, char* name, int64_t* name_length, vrx_flen name_len);

/* ---- Symbolic replacement ----------------------------------------------
 *
 * Results (32-bit): 0 done; 1 nothing to process (empty or blank text, or a
 * null text); 2 refused (a definition after reading of the deck started);
 * 3 no memory (the tables are left as they were); 11 or more a syntax
 * error at offset (result - 11) of the text, counted from 0.
 *
 * Definitions: "NAME=VALUE [$ comment]". NAME has 1 to 32 letters, digits
 * and underscores (not starting with a digit) and is made upper case. VALUE
 * is either delimited by '', "", //, \\, [], {} or () and kept exactly as
 * written, or a plain run of letters, digits and _ . + - made upper case;
 * at most 260 characters.
 *
 * Widths: "SLOT0[,SLOT1] [$ comment]" or ",SLOT1", each slot one of n, n.m,
 * .m (right-justified; a leading "-" left-justifies, "+" is allowed),
 * EXACT, BULK or WIDE. Slot 0 applies before the bulk data section, slot 1
 * in it and after it. */

/* Defines a replacement variable from "NAME=VALUE" (before reading). */
VRX_API int32_t getlin_repsym(const char* text);
/* Sets the caller's width setting from a width text. */
VRX_API int32_t getlin_repwidth(const char* text);
/* Sets the usage report level (0 none, 1-4 use counts of tables REPSYM up to
 * REPSYM..Default, 5-8 the same with every use). 2 once reading has
 * started, whatever the level; else 1 for a level above 8. */
VRX_API int32_t getlin_repinfo(uint32_t level);
/* The caller's width setting from six integers (low 32 bits used): slot 0
 * justification (-1 unset, 0 left, 1 right), minimum, maximum, then slot 1
 * the same. Accepted at any time; 0 (1 for a null array). */
VRX_API int32_t setrepwidthdata(const int64_t* data);

/* Fortran forms: the text blank-padded over its hidden length; the result is
 * stored through `result` and returned. */
VRX_API int64_t GETLINREPSYM(const char* text, int64_t* result, vrx_flen text_len);
VRX_API int64_t GETLINREPWIDTH(const char* text, int64_t* result, vrx_flen text_len);

/* Saved usage report lines: one report is added at every reader close with
 * a report level above 0. Walk the nodes from the first (`text` is one
 * NUL-terminated line, `next` the following node) without changing them. */
typedef struct VRXGetlinLine {
  char* text;
  struct VRXGetlinLine* next;
} VRXGetlinLine;

/* Appends a copy of the first `length` characters of `text` (up to a NUL
 * before them). 0, 1 for a null text or negative length, 3 no memory (the
 * line is not saved). */
VRX_API int32_t VRXsaveGetlinRepsymLine(const char* text, int32_t length);
/* Stores (when `first` is not null) and returns the first node; null when
 * there are no lines. */
VRX_API VRXGetlinLine* VRXgetGetlinRepsymLines(VRXGetlinLine** first);
/* Frees every saved line; the list becomes empty. */
VRX_API void VRXfreeGetlinRepsymLines(void);

VRX_EXTERN_C_END

#endif /* VRX_READER_H */
