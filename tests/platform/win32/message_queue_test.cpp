/*
 * Tests the thread's message queue and the ways a program is asked to end. Messages are posted
 * directly, or start as SDL events or a signal, and are then either read one by one with
 * PeekMessageW or run through the fixture's pump, which hands them to the recording window
 * procedure. The fixture's quitOnClose flag decides whether that procedure answers a close by
 * posting the quit message or leaves it to the default procedure, which destroys the window.
 */
#include <SDL.h>

#include <csignal>

#include "win32/sdl_bridge.h"
#include "win32/sdl_video.h"
#include "window_fixture.h"

namespace {

using Win32MessageQueue = WindowFixture;

TEST_F(Win32MessageQueue, PostedMessagesComeBackInOrder) {
  PostMessageW(window, WM_USER + 1, 11, 0);
  // A null window posts to the thread itself; the message shares the queue and its order with
  // window messages.
  PostMessageW(nullptr, WM_USER + 2, 22, 0);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER + 1));
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.wParam, 11u);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER + 2));
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32MessageQueue, NoRemoveLeavesTheMessageAndFiltersSelect) {
  PostMessageW(window, WM_USER + 1, 0, 0);
  PostMessageW(window, WM_APP, 0, 0);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER + 1));
  // The filter is an inclusive range, so WM_APP is taken from behind the older message, which
  // stays queued.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_APP));
  // A window of -1 selects only messages posted without a window. The one left belongs to the
  // window, so nothing matches.
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) << "no thread messages";
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER + 1));
}

TEST_F(Win32MessageQueue, QuitMessageWaitsUntilThePostedMessagesAreRead) {
  // The quit request is made first but read last: it is reported only when no posted message is
  // left.
  PostQuitMessage(7);
  PostMessageW(window, WM_USER, 0, 0);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER));
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the quit message is retrieved once";
}

TEST_F(Win32MessageQueue, QuitStopsThePumpAndLeavesLaterMessagesQueued) {
  PostMessageW(window, WM_USER + 1, 0, 0);
  // Posted this way WM_QUIT is an ordinary message that keeps its place in the queue, unlike a
  // request made by PostQuitMessage. The pump therefore stops between the two others.
  PostMessageW(nullptr, WM_QUIT, 0, 0);
  PostMessageW(window, WM_USER + 2, 0, 0);
  EXPECT_FALSE(pump());
  EXPECT_EQ(countReceived(WM_USER + 1), 1);
  EXPECT_EQ(countReceived(WM_USER + 2), 0);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_USER + 2));
}

TEST_F(Win32MessageQueue, TheWindowManagersCloseRequestReachesTheProcedureAsWmClose) {
  quitOnClose = true;
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  // SDL events name their window by number, so the handle is first mapped to its SDL window.
  event.window.windowID = SDL_GetWindowID(win32::sdlWindowFromHwnd(window));
  // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a negative
  // value on an error.
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  EXPECT_FALSE(pump()) << "the close posts the quit message";
  EXPECT_EQ(countReceived(WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(window)) << "a procedure that handles WM_CLOSE keeps its window";
}

TEST_F(Win32MessageQueue, AltF4IsTheSystemCloseCommand) {
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = SDLK_F4;
  event.key.keysym.scancode = SDL_SCANCODE_F4;
  event.key.keysym.mod = KMOD_LALT;
  event.key.windowID = SDL_GetWindowID(win32::sdlWindowFromHwnd(window));
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  // Drops what was recorded while the window was created, so that index 0 below is the key
  // message.
  received.clear();
  pump();
  // The default procedure turns the key into SC_CLOSE, then WM_CLOSE, then destroys the window.
  ASSERT_GE(received.size(), 4u);
  EXPECT_EQ(received[0].message, UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(received[1].message, UINT(WM_SYSCOMMAND));
  EXPECT_EQ(received[1].wParam, WPARAM(SC_CLOSE));
  EXPECT_EQ(received[2].message, UINT(WM_CLOSE));
  EXPECT_EQ(countReceived(WM_DESTROY), 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32MessageQueue, SigtermIsACloseRequest) {
  quitOnClose = true;
  // raise returns only after the handler has run, so the close request is already pending when the
  // pump starts.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_FALSE(pump());
  EXPECT_EQ(countReceived(WM_CLOSE), 1);
  win32::installCloseSignalHandlers();  // the handler resets itself after one signal
}

TEST_F(Win32MessageQueue, DestroyWindowSendsWmDestroyOnce) {
  quitOnClose = true;
  ASSERT_TRUE(DestroyWindow(window));
  // WM_DESTROY is sent straight to the procedure during DestroyWindow, not queued, so it is
  // counted without pumping.
  EXPECT_EQ(countReceived(WM_DESTROY), 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  MSG message;
  // The procedure posted this quit message while it handled WM_DESTROY.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_QUIT));
}

TEST_F(Win32MessageQueue, MessagesToADestroyedWindowAreNotDispatched) {
  PostMessageW(window, WM_USER, 0, 0);
  DestroyWindow(window);
  // Removes the WM_DESTROY just recorded; anything found later could only come from the message
  // still queued for the dead window. The pump returns true because quitOnClose is off and no quit
  // was posted.
  received.clear();
  EXPECT_TRUE(pump());
  EXPECT_TRUE(received.empty());
}

}  // namespace
