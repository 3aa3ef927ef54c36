#include "win32/message_box_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace win32 {
namespace {

// The watch of the box being shown, reached from the signal handler and from
// the fork handler; -1 while there is none.
std::atomic<int> wakeFd{-1};
std::atomic<int> pidFd{-1};
pid_t programPid = 0;
// Set on the thread that shows the box: a fork made on it is the box's process.
thread_local bool showingBox = false;

void writeFully(int fd, const void* data, size_t size) {
  while (write(fd, data, size) < 0 && errno == EINTR) {
  }
}

// Runs in every child forked while this thread shows a box (async-signal-safe
// calls only): the child dies with the program and tells the watch its id.
void inForkedChild() {
  if (!showingBox) return;
  showingBox = false;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != programPid) _exit(1);  // the program is already gone
  const int fd = pidFd.load();
  const pid_t self = getpid();
  if (fd >= 0) writeFully(fd, &self, sizeof self);
}

}  // namespace

void endMessageBoxOnCloseSignal() {
  const int fd = wakeFd.load();
  if (fd >= 0) writeFully(fd, "s", 1);
}

BoxProcessWatch::BoxProcessWatch() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, inForkedChild); });
  if (pipe2(pidPipe_, O_CLOEXEC) != 0 || pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  programPid = getpid();
  pidFd = pidPipe_[1];
  wakeFd = wakePipe_[1];
  showingBox = true;
  watcher_ = std::thread([this] { watch(); });
}

BoxProcessWatch::~BoxProcessWatch() {
  showingBox = false;
  wakeFd = -1;
  pidFd = -1;
  if (watcher_.joinable()) {
    writeFully(wakePipe_[1], "e", 1);
    watcher_.join();
  }
  for (int fd : {pidPipe_[0], pidPipe_[1], wakePipe_[0], wakePipe_[1]})
    if (fd >= 0) close(fd);
}

// Waits for the box's process id and for a close signal; kills the box when
// both are known, and returns when the watch ends.
void BoxProcessWatch::watch() {
  pid_t box = 0;
  bool closeRequested = false;
  for (;;) {
    pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {pidPipe_[0], POLLIN, 0}};
    if (poll(fds, box == 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      pid_t id = 0;
      if (read(pidPipe_[0], &id, sizeof id) == sizeof id) box = id;
    }
    if (fds[0].revents & POLLIN) {
      char what = 0;
      while (read(wakePipe_[0], &what, 1) == 1) {
        if (what == 'e') return;
        closeRequested = true;
      }
    }
    if (closeRequested && box > 0) {
      kill(box, SIGKILL);
      endedBySignal_ = true;
      box = -1;  // killed once; nothing more to watch but the end
    }
  }
}

}  // namespace win32
