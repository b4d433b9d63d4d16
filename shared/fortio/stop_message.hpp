// shared/fortio/stop_message.hpp — the message a failed run stopped on, repeated where the user
// typed the command.
#pragma once

namespace fortio {

// Standard output is usually a report or listing the user does not watch (a file, a batch
// system's log), and a failed run would show nothing where the command was typed: the message
// the run stopped on goes to standard error as well. That is the last error record among the
// last few records written to standard output, with the records after it, or else the last
// record (an end-of-file message). Where standard error is standard output it shows once.
void repeat_stop_message();

}  // namespace fortio
