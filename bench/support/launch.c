/* vellum-bench-launch <fd> <program> [arguments...]: runs the program with this process's
 * standard input, output and error, waits for it, writes its peak resident set in KiB and a line
 * end to <fd>, and exits as it did (128 + the signal that ended it).
 *
 * A process started by posix_spawn (a vfork) or fork takes its parent's peak as the floor of its
 * own: the kernel folds the peak of the memory it leaves at exec into the new program's. A
 * benchmark that holds more itself (the engine it scans with) would hand that peak to every
 * program it measures. Started from here instead, linked statically so that it holds next to
 * nothing, a program's peak is its own. */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: vellum-bench-launch <fd> <program> [arguments...]\n", stderr);
    return 125;
  }
  const int report = atoi(argv[1]);
  if (report < 3 || fcntl(report, F_SETFD, FD_CLOEXEC) != 0) return 125;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) return 127;
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  char line[32];
  const int length = snprintf(line, sizeof line, "%ld\n", usage.ru_maxrss);
  if (length > 0 && write(report, line, (size_t)length) != length) return 125;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 125;
}
