/*
 * Compares the module functions with what Linux reports in /proc/self/exe, and checks short
 * buffers and unknown modules. A null module and the handle from GetModuleHandleW(nullptr) both
 * mean the running program.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <climits>

#include "win32/utf16.h"

namespace {

TEST(Win32Module, FileNameIsTheRunningExecutable) {
  char expected[PATH_MAX] = {};
  // readlink adds no terminator; the zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(length, win32::wideLength(path));
  EXPECT_EQ(win32::utf8FromWide(path), expected);
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH), length);
}

TEST(Win32Module, ShortBufferIsTruncatedAndTerminated) {
  WCHAR path[5];
  // Five units hold four characters and the terminator. The result is the buffer's size, which
  // together with the last error tells the caller that the path was cut.
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, 5), 5u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(path[4], WCHAR(0));
  EXPECT_EQ(path[0], WCHAR('/'));
}

TEST(Win32Module, OnlyTheProgramsOwnModuleIsKnown) {
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), nullptr);
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

}  // namespace
