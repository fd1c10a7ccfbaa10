// What the library does when it is loaded into a process and when it is unloaded.
#pragma once

namespace tessaro {

// Reads the range catalogue. Runs once per load, before any export can be called.
void libraryAttach();

// At unload: frees the range catalogue, then closes the ports of devices that callers still
// hold and destroys those devices, so that a process that loads and unloads the library many
// times keeps no port open and no memory. At process exit other threads may still be inside
// the library: their ports are closed (their calls fail from then on) but nothing is freed,
// and no device pauses on its way out.
void libraryDetach(bool processExiting);

// Called at every acquisition of a device, from the program's own threads: lets the OS entry
// point learn in time whether a later unload is the process exiting.
void watchForProcessExit();

// In a child process just forked (POSIX): only the forking thread exists there, so a lock that
// another of the parent's threads held at the fork would never be let go. Frees every lock of
// the library, so that the child's calls and its exit never wait on one.
void libraryForked();

} // namespace tessaro
