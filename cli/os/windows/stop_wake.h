// Between the two Windows files: the event that stop requests set, the cancelling of data
// writes that the output does not take, and the system's sentence for an error code.
#pragma once

#include <string>

namespace tessaro::cli::os {

// A manual-reset event, set at the first stop request and never reset.
void* stopEvent();

// Cancels every data write that has waited stopGrace since the stop and since it began, and
// keeps doing so until the program ends; the first stop request's handler thread runs it.
[[noreturn]] void cancelStuckWrites();

std::string systemText(unsigned long error);

} // namespace tessaro::cli::os
