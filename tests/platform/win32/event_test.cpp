/*
 * Exercises Win32 event objects from creation to closing: a table of cases covers both reset modes
 * with both starting states, and separate tests cover state changes, timeouts, waking from another
 * thread, dead handles and names. A wait with a timeout of 0 polls the event without blocking, so
 * its result shows the state at that moment. No event is shared between tests, so they can run in
 * any order.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

namespace {

struct EventCase {
  const char* name;
  BOOL manualReset;
  BOOL initialState;
  DWORD firstWait;   // result of a wait right after creation
  DWORD secondWait;  // result of a second wait, with no SetEvent between
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventCase; a failing case is then printed by its name.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class EventStates : public testing::TestWithParam<EventCase> {};

TEST_P(EventStates, WaitsFollowTheResetMode) {
  const EventCase& c = GetParam();
  HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
  ASSERT_NE(event, nullptr);
  // On an auto-reset event that starts signalled this wait also clears the signal, so the next one
  // times out. A manual-reset event stays signalled and satisfies both.
  EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
  EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
  EXPECT_TRUE(CloseHandle(event));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Win32, EventStates,
                         testing::Values(EventCase{"AutoResetSignalled", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                         EventCase{"AutoResetClear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                         EventCase{"ManualSignalled", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                         EventCase{"ManualClear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32Event, SetAndResetChangeTheState) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
}

TEST(Win32Event, TimeoutWaitsAtLeastItsTime) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // Only the lower bound is checked, because a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  CloseHandle(event);
}

TEST(Win32Event, SetEventFromAnotherThreadWakesAnInfiniteWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    // The delay gives the main thread time to block first. If the signal still comes earlier, the
    // wait succeeds anyway, since the event holds it until a wait takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  // The successful wait consumed the auto-reset signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Win32Event, ClosedOrForeignHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The event was created signalled, so a wait on a live handle would return WAIT_OBJECT_0;
  // WAIT_FAILED shows that the handle itself is refused.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_FALSE(SetEvent(nullptr));
}

TEST(Win32Event, NamedEventsAreReportedUnsupported) {
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"Global\\Name"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

}  // namespace
