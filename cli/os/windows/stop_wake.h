// Between the two Windows files: the event that stop requests set, and the system's sentence
// for an error code.
#pragma once

#include <string>

namespace tessaro::cli::os {

// A manual-reset event, set at the first stop request and never reset.
void* stopEvent();

std::string systemText(unsigned long error);

} // namespace tessaro::cli::os
