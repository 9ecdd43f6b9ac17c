/* Quick start in C: a named context with its areas, then a deck read card
 * by card with the deck structure on, as a solver reads its input. */
#include <stdint.h>
#include <stdio.h>

#include <VRXSolverMemoryMgt.h>

int main(int argc, char** argv) {
  const char* deck_name = argc > 1 ? argv[1] : "deck.dat";

  /* Areas belong to the context that is current when they are allocated. */
  uint64_t solver = 0;
  if (Set_Memory_Context("SOLVER", &solver) != VRX_MEM_OK) return 1;
  double* loads = (double*)Alloc_Init_Memory(1000, sizeof(double));
  if (loads == NULL) return 1;

  /* The deck: file_open gives a file number; the first reading call with
   * the deck bit names it the deck. */
  int64_t deck = 0, status = 0;
  file_open(0, deck_name, &deck, &status);
  if (status != VRX_FILE_OPENED) {
    fprintf(stderr, "%s: %s\n", deck_name, file_errmsg(0, deck, NULL));
    return 1;
  }
  char card[81], keyword[17];
  int64_t length[2], state = 0, type = 0, position[2], result = 0;
  while (getlinecx_opts(deck, VRX_GETLIN_OPTIONS_GETLINX, card, sizeof card, length, keyword,
                        sizeof keyword, &state, &type, position, &result) == VRX_GETLIN_LINE)
    printf("%2lld %.*s\n", (long long)type, (int)length[0], card);
  /* Closing the reader reports the statistics and resets it for the next
   * deck; the deck file itself stays the caller's to close. */
  getlin_close(deck);
  file_close(deck);

  /* Deleting the context releases every area it still owns. */
  Pop_Memory_Context();
  return Delete_Memory_Context(solver) == VRX_MEM_OK ? 0 : 1;
}
