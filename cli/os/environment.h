// The environment of the program, which the library it loads reads.
#pragma once

#include <string>

namespace tessaro::cli::os {

// Sets the variable for this process, replacing any value.
void setEnvironment(const char* name, const std::string& value);

} // namespace tessaro::cli::os
