// holdnote DEVICEPATH: a device program that opens a note for reading and writing and shares it with
// nobody, says "held" on standard output, and keeps it open until its standard input ends.
#include <unistd.h>

#include <cstdio>

#include "qrt.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: holdnote DEVICEPATH\n");
    return 2;
  }
  const std::u16string path = qrt::FromUtf8(argv[1]);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "holdnote: cannot open %s (error %lu)\n", argv[1], static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  CloseHandle(h);
  return 0;
}
