// The program's entry, called as the process entry calls it, on SDL's dummy
// video driver, from the run folder (Shader/ and Media/ beside it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_window.h"
#include "foundation/log_stream.h"
#include "win32/message_box_hook.h"

namespace {

const char* const kStageLabels[] = {"Main window up and running: ", "Buffers created: ", "Shaders compiled: ",
                                    "Text manager: ", "Input: "};

std::string logText() { return std::string(logStream.unreadText(), size_t(logStream.unreadLength())); }

// Runs fn in a child process (a fresh program state) and returns its exit code.
template <typename Fn>
int inChild(Fn fn) {
  const pid_t child = fork();
  if (child == 0) _exit(fn());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int runEntry() { return wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT); }

TEST(Entry, StartsUpInOrderRunsFramesAndShutsDownOnACloseRequest) {
  // The close request comes as SIGTERM once frames are being presented.
  std::atomic<bool> entryReturned{false};
  std::thread closer([&entryReturned] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (__atomic_load_n(&appWindow.framesInWindow, __ATOMIC_RELAXED) == 0 &&
           __atomic_load_n(&appWindow.framesPerSecond, __ATOMIC_RELAXED) == 0) {
      if (entryReturned || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(getpid(), SIGTERM);
  });
  const int result = runEntry();
  entryReturned = true;
  closer.join();
  EXPECT_EQ(result, 0);
  EXPECT_GT(appWindow.framesInWindow + appWindow.framesPerSecond, 0) << "no frame was presented";
  EXPECT_FALSE(IsWindow(appWindow.window));
  EXPECT_EQ(appWindow.device, nullptr);
  EXPECT_EQ(appWindow.swapChain, nullptr);

  // Each stage line: end-of-line, label, milliseconds since the entry began,
  // so the figures never decrease.
  const std::string log = logText();
  size_t at = 0;
  unsigned long previous = 0;
  for (const char* label : kStageLabels) {
    SCOPED_TRACE(label);
    at = log.find(std::string("\n") + label, at);
    ASSERT_NE(at, std::string::npos) << log;
    at += 1 + std::string(label).size();
    char* end = nullptr;
    const unsigned long ms = std::strtoul(log.c_str() + at, &end, 10);
    ASSERT_GT(end, log.c_str() + at) << "no number after the label";
    EXPECT_TRUE(*end == '\n' || *end == 0) << "nothing follows the number";
    EXPECT_GE(ms, previous);
    previous = ms;
  }
}

TEST(Entry, MissingEffectEndsAfterShadersCompiledWithExitCodeZero) {
  const int code = inChild([] {
    // A folder with the layout source but no compiled effect.
    char folder[] = "/tmp/quendle_entry_XXXXXX";
    if (!mkdtemp(folder)) return 10;
    const std::filesystem::path dir(folder);
    std::filesystem::create_directory(dir / "Shader");
    std::filesystem::copy_file("Shader/Layout.fx", dir / "Shader" / "Layout.fx");
    if (chdir(folder) != 0) return 11;
    const int result = runEntry();
    std::filesystem::remove_all(dir);
    const std::string log = logText();
    if (result != 0) return 1;
    if (log.find("\nShaders compiled: ") == std::string::npos) return 2;
    if (log.find("\nText manager: ") != std::string::npos) return 3;
    if (appWindow.device || IsWindow(appWindow.window)) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: exit code, 2: no \"Shaders compiled\", 3: went on, 4: window or device left";
}

int recordBox(HWND, const std::string& text, const std::string&, UINT, void* seen) {
  *static_cast<std::string*>(seen) += text;
  return IDOK;
}

// A layout source the HLSL front end crashes on is a compile error like any
// other: the message box says the compiler failed, and the program ends with 0.
TEST(Entry, LayoutSourceTheFrontEndCrashesOnShowsTheBoxAndEndsWithExitCodeZero) {
  for (const char* source : {"in", "float V;float4 V", "struct P{};float P"}) {
    const int code = inChild([source] {
      char folder[] = "/tmp/quendle_entry_XXXXXX";
      if (!mkdtemp(folder)) return 10;
      const std::filesystem::path dir(folder);
      std::filesystem::create_directory(dir / "Shader");
      std::filesystem::copy_file("Shader/Effect.fxo", dir / "Shader" / "Effect.fxo");
      FILE* layout = std::fopen((dir / "Shader" / "Layout.fx").c_str(), "w");
      if (!layout) return 11;
      std::fputs(source, layout);
      std::fclose(layout);
      if (chdir(folder) != 0) return 12;
      std::string box;
      win32::setMessageBoxHook(recordBox, &box);
      const int result = runEntry();
      std::filesystem::remove_all(dir);
      if (result != 0) return 1;
      if (box.find("the HLSL compiler failed on this source") == std::string::npos) return 2;
      if (logText().find("\nText manager: ") != std::string::npos) return 3;
      return 0;
    });
    EXPECT_EQ(code, 0) << source << ": 1: exit code, 2: no box saying the compiler failed, 3: went on";
  }
}

TEST(Entry, WithoutADisplayEndsBeforeAnyStageLine) {
  const int code = inChild([] {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const int result = runEntry();
    if (result != 0) return 1;
    if (logText().find("Main window up and running") != std::string::npos) return 2;
    if (appWindow.device) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: exit code, 2: a stage line, 3: device left";
}

}  // namespace
