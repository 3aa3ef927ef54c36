// The process a message box lives in.  SDL shows its X11 message box in a
// child process of its own; held by a BoxProcessWatch, that child ends when a
// close signal (SIGINT, SIGTERM) arrives, so the program goes on with its
// shutdown, and it dies with the program however the program ends.  Internal
// to platform/win32.
#pragma once

#include <thread>

namespace win32 {

// Lives exactly as long as one SDL_ShowMessageBox call on this thread.
class BoxProcessWatch {
 public:
  BoxProcessWatch();
  ~BoxProcessWatch();
  BoxProcessWatch(const BoxProcessWatch&) = delete;
  BoxProcessWatch& operator=(const BoxProcessWatch&) = delete;

  // True when a close signal ended the box.
  bool endedByCloseSignal() const { return endedBySignal_; }

 private:
  void watch();

  int pidPipe_[2] = {-1, -1};   // the box's process tells its id (from the fork handler)
  int wakePipe_[2] = {-1, -1};  // a close signal, or the end of the watch
  bool endedBySignal_ = false;
  std::thread watcher_;
};

// Called from the close-signal handler: async-signal-safe.
void endMessageBoxOnCloseSignal();

}  // namespace win32
