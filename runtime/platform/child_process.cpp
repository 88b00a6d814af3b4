// Child processes for multi-process tests: fork, a pipe each way, kill and wait.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {

// Forks a child that runs `body` and ends with its result, joined to the parent by one pipe each
// way.
ChildForTest StartChildForTest(const std::function<int(ChildForTest&)>& body) {
  ChildForTest child;
  int down[2];
  int up[2];
  if (pipe2(down, O_CLOEXEC) != 0) return child;
  if (pipe2(up, O_CLOEXEC) != 0) {
    close(down[0]);
    close(down[1]);
    return child;
  }
  child.from_parent = down[0];
  child.to_child = down[1];
  child.from_child = up[0];
  child.to_parent = up[1];
  child.pid = fork();
  if (child.pid == 0) {
    // The child drops the parent's ends; holding a write end of its own pipe, it would not see end
    // of file when the parent goes away.
    close(child.to_child);
    close(child.from_child);
    // _exit keeps the child from returning into the test and from running the exit handlers and
    // flushing the buffers copied from the parent.
    _exit(body(child));
  }
  close(child.from_parent);
  close(child.to_parent);
  child.from_parent = child.to_parent = -1;
  return child;
}

bool SendByteForTest(int fd) {
  const char byte = 1;
  ssize_t put;
  do {
    put = write(fd, &byte, 1);
  } while (put < 0 && errno == EINTR);
  return put == 1;
}

bool ReceiveByteForTest(int fd) {
  char byte = 0;
  ssize_t got;
  do {
    got = read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

int WaitChildForTest(ChildForTest& child) {
  if (child.pid <= 0) return -1;
  int status = 0;
  pid_t done;
  do {
    // The pipes stay open until the child has ended, so a child must not wait for end of file
    // here.
    done = waitpid(child.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  close(child.to_child);
  close(child.from_child);
  child = ChildForTest{};
  if (done < 0) return -1;
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int KillChildForTest(ChildForTest& child) {
  if (child.pid > 0) kill(child.pid, SIGKILL);
  return WaitChildForTest(child);
}

}  // namespace zemlak::platform
