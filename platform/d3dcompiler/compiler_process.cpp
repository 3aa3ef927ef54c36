/*
 * Runs one shader compile in a child process and reports how it ended. A socket pair joins the two
 * sides: the request goes out, a loop serves include requests from the caller's handler until a
 * result arrives, then the child is reaped, and its exit status can still overturn that result.
 * One deadline, fixed at the start, covers the whole conversation. The channel keeps timeouts and
 * malformed replies in flags that stay set, because a plain false from it cannot tell them from a
 * closed stream.
 */
#include "compiler_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>

extern char** environ;

namespace d3dc {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's end of the socket: every read and write waits at most until the
// deadline, and a compiler that has gone never raises SIGPIPE here.
class Channel {
 public:
  Channel(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  bool send(wire::Tag tag, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes = wire::frame(tag, payload);
    size_t done = 0;
    while (done < bytes.size()) {
      if (!wait(POLLOUT)) return false;
      // A writable socket may take just part of the message. MSG_DONTWAIT makes send return that
      // part instead of blocking past the deadline, and the loop polls again for the rest.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // False at the end of the stream, on an error or at the deadline.
  bool receive(wire::Tag& tag, std::vector<uint8_t>& payload) {
    uint8_t header[8];
    if (!receiveAll(header, 8)) return false;
    // Decodes the same little-endian words that wire::frame writes.
    auto word = [&](int at) {
      return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
             uint32_t(header[at + 3]) << 24;
    };
    tag = static_cast<wire::Tag>(word(0));
    uint32_t size = word(4);
    // The flag lets converse report BadReply here; a bare false would look like a crash.
    if (size > wire::kMaxPayload) return badReply_ = true, false;
    payload.resize(size);
    return receiveAll(payload.data(), size);
  }

  // Waits for the compiler to close its end (it exits after its result).
  bool waitForEnd() {
    uint8_t byte;
    while (wait(POLLIN)) {
      ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
      // Zero is an orderly close. A hard error such as a reset, below, also means the other end is
      // gone.
      if (n == 0) return true;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return true;
      badReply_ = true;  // more after the result
    }
    return false;
  }

  bool timedOut() const { return timedOut_; }
  bool badReply() const { return badReply_; }

 private:
  bool wait(short events) {
    for (;;) {
      // Recomputed on each pass, so interrupted polls do not extend the limit. The cast drops
      // fractions: with 0.6 ms left the count is 0 and the wait has timed out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return timedOut_ = true, false;
      pollfd p = {fd_, events, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      // A hang-up also makes poll return a positive count; the following recv or send then finds
      // the closed stream.
      if (ready > 0) return true;
    }
  }

  bool receiveAll(uint8_t* data, size_t size) {
    while (size > 0) {
      if (!wait(POLLIN)) return false;
      ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  Clock::time_point deadline_;
  bool timedOut_ = false;
  bool badReply_ = false;
};

// The caller's handler as the compiler sees it: files by id, each closed once.
class IncludeServer {
 public:
  explicit IncludeServer(ID3DInclude* include) : include_(include) {}
  // Closes what the compiler left open, for instance when it died between an open and its close.
  ~IncludeServer() {
    for (const auto& [id, data] : open_) include_->Close(data);
  }

  wire::IncludeReplyMessage open(const wire::IncludeOpenMessage& request) {
    wire::IncludeReplyMessage reply;
    if (include_ == nullptr) return reply;
    LPCVOID parent = nullptr;
    if (request.parentId != 0) {
      auto it = open_.find(request.parentId);
      // An unknown parent id leaves parent null, the same as an include from the main source.
      if (it != open_.end()) parent = it->second;
    }
    LPCVOID data = nullptr;
    UINT bytes = 0;
    if (FAILED(include_->Open(static_cast<D3D_INCLUDE_TYPE>(request.type), request.fileName.c_str(), parent, &data,
                              &bytes)) ||
        data == nullptr)
      return reply;
    reply.opened = true;
    reply.id = nextId_++;
    // The text is copied for the reply, but the handler's pointer is kept: Close needs it, and
    // nested includes pass it as their parent.
    reply.text.assign(static_cast<const char*>(data), bytes);
    open_[reply.id] = data;
    return reply;
  }

  void close(uint32_t id) {
    auto it = open_.find(id);
    // Unknown or already closed ids are ignored, so a repeated close never reaches the handler
    // twice.
    if (it == open_.end()) return;
    include_->Close(it->second);
    open_.erase(it);
  }

 private:
  ID3DInclude* include_;
  // Starts at 1 because parentId 0 stands for the main source.
  uint32_t nextId_ = 1;
  std::map<uint32_t, LPCVOID> open_;
};

// The conversation after the request: include traffic until the result.
ProcessOutcome::Kind converse(Channel& channel, IncludeServer& includes, wire::CompileResult& result) {
  for (;;) {
    wire::Tag tag;
    std::vector<uint8_t> payload;
    // Crashed is provisional: runCompilerProcess replaces it after a timeout and otherwise refines
    // it from the exit status.
    if (!channel.receive(tag, payload)) return channel.badReply() ? ProcessOutcome::BadReply : ProcessOutcome::Crashed;
    switch (tag) {
      case wire::Tag::IncludeOpen: {
        wire::IncludeOpenMessage open;
        if (!wire::decode(payload, open)) return ProcessOutcome::BadReply;
        if (!channel.send(wire::Tag::IncludeReply, wire::encode(includes.open(open)))) return ProcessOutcome::Crashed;
        break;
      }
      case wire::Tag::IncludeClose: {
        uint32_t id = 0;
        if (!wire::decodeId(payload, id)) return ProcessOutcome::BadReply;
        includes.close(id);
        break;
      }
      case wire::Tag::Result:
        if (!wire::decode(payload, result)) return ProcessOutcome::BadReply;
        // A result counts when the stream ends right after it. Extra bytes make it BadReply, and a
        // compiler that keeps the socket open runs into the deadline.
        return channel.waitForEnd() && !channel.badReply() ? ProcessOutcome::Completed
               : channel.badReply()                        ? ProcessOutcome::BadReply
                                                           : ProcessOutcome::TimedOut;
      default: return ProcessOutcome::BadReply;
    }
  }
}

}  // namespace

std::string compilerProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminator, so the string is built from the returned length.
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  // Keeps the slash: /opt/app/game gives /opt/app/hlsl_compiler.
  return exe.substr(0, slash + 1) + kCompilerProgramName;
}

ProcessOutcome runCompilerProcess(const std::string& program, const wire::CompileRequest& request,
                                  ID3DInclude* include, int timeLimitMs) {
  ProcessOutcome outcome;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    // The kind is still CannotStart, its default, so setting the error number is enough.
    outcome.detail = errno;
    return outcome;
  }
  // The compiler's end becomes its standard input and output (dup2 clears
  // close-on-exec on the copies only, so no other child inherits either end).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the compiler's end; while it stayed open, the compiler's exit
  // would not show as end of stream.
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    outcome.detail = spawned;
    return outcome;
  }

  {
    // The inner scope ends before the child is reaped, so leftover includes are closed first. Time
    // spent in the caller's handler counts against the deadline as well.
    Channel channel(sockets[0], Clock::now() + std::chrono::milliseconds(timeLimitMs));
    IncludeServer includes(include);
    if (!channel.send(wire::Tag::Request, wire::encode(request)))
      outcome.kind = channel.timedOut() ? ProcessOutcome::TimedOut : ProcessOutcome::Crashed;
    else
      outcome.kind = converse(channel, includes, outcome.result);
    if (channel.timedOut()) outcome.kind = ProcessOutcome::TimedOut;
  }
  // Closing before the wait gives a compiler still reading its input an end of stream.
  close(sockets[0]);
  if (outcome.kind == ProcessOutcome::TimedOut || outcome.kind == ProcessOutcome::BadReply) kill(pid, SIGKILL);

  int status = 0;
  // Reaps the child on every path once it has started, so no zombie is left; a signal merely
  // restarts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A whole result is not enough: exit status 1 after it becomes ExitedWithoutResult with detail
  // 1.
  if (outcome.kind == ProcessOutcome::Completed && WIFEXITED(status) && WEXITSTATUS(status) == 0) return outcome;
  if (outcome.kind == ProcessOutcome::Completed || outcome.kind == ProcessOutcome::Crashed) {
    // Ended without a whole result: by a signal, or exiting (a sanitizer's
    // report, an abort handler, a failed write) before or after it.
    if (WIFSIGNALED(status)) {
      outcome.kind = ProcessOutcome::Crashed;
      outcome.detail = WTERMSIG(status);
    } else {
      outcome.kind = ProcessOutcome::ExitedWithoutResult;
      outcome.detail = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // Drops a result that was decoded before the failure, so callers see one with Completed alone.
  outcome.result = {};
  return outcome;
}

std::string describeFailure(const ProcessOutcome& outcome, const std::string& program, const std::string& sourceName,
                            int timeLimitMs) {
  std::string why;
  switch (outcome.kind) {
    case ProcessOutcome::Completed: return {};
    case ProcessOutcome::CannotStart:
      return sourceName + ": error: cannot start the HLSL compiler " + program + " (" +
             std::strerror(outcome.detail) + ")\n";
    case ProcessOutcome::Crashed:
      why = std::string("it was killed by signal ") + std::to_string(outcome.detail) + ", " +
            strsignal(outcome.detail);
      break;
    case ProcessOutcome::ExitedWithoutResult:
      why = "it ended with exit status " + std::to_string(outcome.detail) + " without a result";
      break;
    case ProcessOutcome::TimedOut:
      // Whole seconds are shortened: 30000 gives "30 s", 1500 gives "1500 ms".
      why = "it was still running after " +
            (timeLimitMs % 1000 == 0 ? std::to_string(timeLimitMs / 1000) + " s" : std::to_string(timeLimitMs) + " ms") +
            " and was stopped";
      break;
    case ProcessOutcome::BadReply: why = "it answered with a malformed message"; break;
  }
  return sourceName + ": error: the HLSL compiler failed on this source (" + why + ")\n";
}

}  // namespace d3dc
