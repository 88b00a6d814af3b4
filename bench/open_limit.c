/* The least a command-line call on a table does: a C program that opens the table,
 * reads its 32-byte header and ends. bench/limits.sh times whole runs of it beside
 * `zemlak --structure` on the same table.
 *   open_limit TABLE */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: open_limit TABLE\n", stderr);
    return 2;
  }
  char header[32];
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || read(fd, header, sizeof header) != (ssize_t)sizeof header) {
    perror(argv[1]);
    return 1;
  }
  close(fd);
  return 0;
}
