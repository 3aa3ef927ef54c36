// Input devices over the DirectInput stand-in with a fake window system, and
// the text they add to the log.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "fake_window_system.h"
#include "foundation/log_stream.h"
#include "input_host.h"

inline HINSTANCE const fakeInstance = reinterpret_cast<HINSTANCE>(0x400000);

class InputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setInputHost(fakeInstance, fake::window);
    logMark_ = logStream.buffer().str().size();
  }
  void TearDown() override { setInputHost(nullptr, nullptr); }

  // Everything written to the log since the test started (or since the last call).
  std::string newLog() {
    std::string all = logStream.buffer().str();
    std::string added = all.substr(logMark_);
    logMark_ = all.size();
    return added;
  }

  fake::Installed windowSystem;

 private:
  size_t logMark_ = 0;
};
