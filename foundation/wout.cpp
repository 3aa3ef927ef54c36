#include "wout.h"

// The base is built without a buffer (the member does not exist yet), then
// attached to it; attaching clears the state, so the stream starts good.
Wout::Wout() : std::basic_ostream<char>(nullptr) { rdbuf(&buffer_); }

Wout::~Wout() = default;
