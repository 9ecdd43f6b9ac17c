/* A caller's tour of the library: memory contexts and areas, the file
 * table with text lines, and the deck reader delivering cards. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <VRXSolverMemoryMgt.h>

static int failures = 0;

static void check(int ok, const char* what) {
  printf("  %-58s %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

static void memory_tour(void) {
  uint64_t solver = 0, scratch = 0;
  puts("Memory contexts");
  check(Set_Memory_Context("SOLVER", &solver) == 0 && solver != 0,
        "push permanent context SOLVER");
  double* stiffness = (double*)Alloc_Init_Memory(1000, sizeof(double));
  check(stiffness != NULL && stiffness[999] == 0.0, "zeroed array of 1000 doubles");
  char* title = Duplicate_String("CANTILEVER BEAM");
  check(title != NULL && strcmp(title, "CANTILEVER BEAM") == 0, "duplicate a string");
  stiffness = (double*)Realloc_Memory(stiffness, 2000 * sizeof(double));
  check(stiffness != NULL && stiffness[0] == 0.0, "grow the array, content kept");

  check(Set_Memory_Context(" ", &scratch) == 0, "push a temporary context");
  for (int i = 0; i < 100; ++i) Allocate_Memory(64);
  /* A temporary context lives until it is popped: popping frees its areas. */
  check(Pop_Memory_Context() == 0, "pop it with its 100 areas; SOLVER is current again");
  check(Delete_Memory_Context(scratch) != 0, "its handle names nothing any more");

  Release_Memory(title);
  check(Pop_Memory_Context() == 0 && Delete_Memory_Context(solver) == 0,
        "pop and delete SOLVER with its areas");
  const char* text = Get_Mem_Error_Message(206);
  printf("  message of code 206: \"%s\"\n", text ? text : "(none)");
  check(text != NULL && Get_Mem_Error_Message(199) == NULL, "error message table");
}

static void file_and_reader_tour(void) {
  static const char* deck[] = {
      "SOL 101",
      "CEND",
      "$ a comment line",
      "TITLE = CANTILEVER BEAM",
      "BEGIN BULK",
      "GRID,1,,0.0,0.0,0.0",
      "GRID\t2\t\t1.0\t0.0\t0.0",
      "CBAR    1       1       1       2       0.0     1.0     0.0",
      "ENDDATA",
  };
  const int64_t nlines = (int64_t)(sizeof deck / sizeof deck[0]);
  char path[] = "/tmp/vrx_demo_XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  int64_t number = 0, status = 0;

  puts("File table and text lines");
  file_open(1, path, &number, &status);
  check(status == 0 && number >= 1234 && number <= 1297, "open a new text file for writing");
  for (int64_t i = 0; i < nlines; ++i)
    file_write(number, deck[i], (int64_t)strlen(deck[i]), &status);
  file_close(number);
  check(status == 0, "write the deck and close it");

  puts("Deck reader (one card per call)");
  file_open(0, path, &number, &status);
  check(status == 0, "open it again for reading");
  char card[81], keyword[9];
  int64_t length[2], state = 0, type = 0, result = 0, lines = 0;
  while (getlinec(number, card, sizeof card, length, keyword, sizeof keyword, &state, &type,
                  &result) == 0) {
    printf("  |%.*s| keyword %-8s length %lld\n", 72, card, keyword, (long long)length[0]);
    ++lines;
  }
  file_close(number);
  check(lines == nlines, "every line delivered as a card");
  unlink(path);
}

int main(void) {
  memory_tour();
  file_and_reader_tour();
  printf("%s\n", failures ? "demo FAILED" : "demo finished");
  return failures ? 1 : 0;
}
