// The program's real standard output, kept for the data alone, and writes to it that a stop
// request can end. One implementation per operating system lives in
// os/<name>/data_channel.cpp; the build picks one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaro::cli::os {

// The kept output as the platform knows it (a descriptor, a HANDLE).
enum class DataHandle : std::intptr_t {};

// Keeps the real standard output for the data and points the C library's standard output
// (printf, std::cout: what the loaded library writes to) at standard error, unbuffered or
// line by line so its lines keep their place among the program's messages. A closed pipe
// becomes a failed write, not the end of the program. Call before the library is loaded and
// before any thread starts.
DataHandle keepDataOutput();

// Creates the file at path, or empties it, for the data instead of standard output; false,
// with the system's reason, when it cannot.
bool openDataFile(const std::string& path, DataHandle& handle, std::string& reason);

// How long a write that the output does not take may still wait once a stop was asked for:
// a reader that is merely slow still gets whole lines.
inline constexpr std::chrono::milliseconds stopGrace{1000};

enum class WriteResult {
    written, // every byte
    stopped, // a stop was asked for and the output took nothing for stopGrace: given up
    failed,  // reason says why
};

// Writes every byte unless the output fails, or takes nothing for stopGrace after a stop
// was asked for (a full pipe that nobody reads).
WriteResult writeData(DataHandle handle, const char* data, size_t size, std::string& reason);

} // namespace tessaro::cli::os
