/* A caller's tour of the library: memory contexts and areas, word indexes,
 * a memory pool, guard words catching an overrun, the file table with text
 * lines, and the deck reader delivering cards. */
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

static void index_and_pool_tour(void) {
  static double base[1]; /* the array word indexes are counted from */
  uint64_t pooled = 0;
  int64_t index = 0;
  puts("Word indexes and a memory pool");
  /* Fortran code names an area by its word index relative to an array. */
  double* vector = (double*)Allocate_Memory(8 * 100);
  check(vector != NULL && Get_Mem_Index(vector, base, &index) == 0 && index != 0,
        "an area's word index relative to a base array");
  check((double*)base + (index - 1) == vector, "index 1 is the base's first word");
  Release_Memory(vector);

  /* A pool: memory the caller owns, carved for one context's areas. */
  size_t pool_bytes = 1 << 20;
  void* pool = malloc(pool_bytes);
  check(pool != NULL && Set_Memory_Context_Pool("POOLED", &pooled, pool, pool_bytes, 3) == 0,
        "push context POOLED drawing from a 1 MiB pool");
  char* inside = (char*)Allocate_Memory(4096);
  check(inside >= (char*)pool && inside < (char*)pool + pool_bytes,
        "its areas lie inside the pool");
  int64_t largest = 0;
  int32_t users = 0;
  char names[9 * 4];
  uint64_t handles[4];
  int32_t flags[4];
  Get_Memory_Pool_Data(pool, &largest, 4, names, handles, flags, &users);
  printf("  pool users %d (%.8s), longest use %lld bytes\n", (int)users, names,
         (long long)largest);
  check(users == 1 && largest == (int64_t)pool_bytes, "the pool knows its user");
  check(Pop_Memory_Context() == 0 && Delete_Memory_Context(pooled) == 0,
        "pop and delete POOLED: its areas go back to the pool");
  free(pool);
}

/* With MEMOPTS=bounds every area has guard words: a write past its end is
 * found by the next check, which names the area and its owner. */
static void overrun_tour(void) {
  uint64_t owner = 0;
  void* area = NULL;
  int64_t offset = 0;
  char name[9];
  uint64_t handle = 0;
  puts("Guard words (MEMOPTS=bounds)");
  check(Set_Memory_Context("MESH", &owner) == 0, "push context MESH");
  int64_t* nodes = (int64_t*)Allocate_Memory(10 * sizeof(int64_t));
  int64_t saved = nodes[10];
  nodes[10] = 42; /* one word past the end: an overrun */
  int found = Check_Memory(&area, &offset, name, &handle);
  printf("  Check_Memory: %d, area %s, offset %lld, owner \"%s\"\n", found,
         area == (void*)nodes ? "= the overrun area" : "?", (long long)offset, name);
  check(found == -1 && area == (void*)nodes && offset == 80 && handle == owner,
        "the overrun is found, with its area, offset and owner");
  nodes[10] = saved; /* repaired: the chain is sound again */
  check(Check_Memory(&area, &offset, name, &handle) == 0, "after the repair all is sound");
  Release_Memory(nodes);
  check(Pop_Memory_Context() == 0 && Delete_Memory_Context(owner) == 0, "pop and delete MESH");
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
  /* The memory layer reads MEMOPTS once, at its first operation. */
  setenv("MEMOPTS", "bounds", 1);
  memory_tour();
  index_and_pool_tour();
  overrun_tour();
  file_and_reader_tour();
  printf("%s\n", failures ? "demo FAILED" : "demo finished");
  return failures ? 1 : 0;
}
