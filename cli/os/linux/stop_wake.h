// Between the two Linux files: the read end of the pipe that wakeStopWaiters writes to. It is
// written once and never read, so every poll on it wakes up and keeps seeing it readable.
#pragma once

namespace tessaro::cli::os {

int stopWakeDescriptor();

} // namespace tessaro::cli::os
