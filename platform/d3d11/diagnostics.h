// Messages of the Direct3D layer: why a call failed or was ignored.  They go to
// stderr through the platform's reporter (common/reporter.h), each text once;
// the last one is kept so that tests can check what a failure named.  Internal
// to platform/d3d11.
#pragma once

#include <string>

namespace d3d11 {

// Writes "d3d11: <text> (shown once)" to stderr the first time a text is
// reported; printf-style.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of the last report on this thread ("" before the first).
const std::string& lastReport();

}  // namespace d3d11
