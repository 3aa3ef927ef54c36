// The main loop's message pump.
#pragma once

// Drains the thread's message queue without waiting, dispatching each message.
// Returns false at once when it retrieves WM_QUIT, leaving any messages behind
// it queued; true when the queue is empty.
bool pumpMessages();
