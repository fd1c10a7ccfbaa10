/*
 * Sets the variable in this process's environment through the runtime's _putenv_s, replacing any
 * earlier value.
 */
#include "os/environment.h"

#include <cstdlib>

namespace tessaro::cli::os {

void setEnvironment(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

} // namespace tessaro::cli::os
