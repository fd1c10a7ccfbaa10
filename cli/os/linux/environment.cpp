/*
 * Sets the variable in this process's environment with setenv, overwriting any earlier value.
 */
#include "os/environment.h"

#include <cstdlib>

namespace tessaro::cli::os {

void setEnvironment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

} // namespace tessaro::cli::os
