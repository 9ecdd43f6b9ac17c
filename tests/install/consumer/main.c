/* Uses one export through the installed header and library. */
#include <stdio.h>
#include <string.h>

#include <VRXSolverMemoryMgt.h>

int main(void) {
  const char* text = Get_Mem_Error_Message(201);
  if (text == NULL || strlen(text) == 0) {
    puts("no message for code 201");
    return 1;
  }
  printf("201: %s\n", text);
  return 0;
}
