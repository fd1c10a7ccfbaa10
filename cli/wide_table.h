// watch --layout wide: one CSV row per sweep round of all ports, one column per port and
// channel, the unit in the column's header ("COM3.0 [V]"), for a spreadsheet.
//
// The ports run on threads of their own and sweep at their own pace; a round gathers one sweep
// of every port that is up, and its row is written once each of them has given one (a port
// that gives its next sweep before the round is written waits for it). A port that is down
// leaves its cells empty and is not waited for; it takes part again with its next sweep.
//
// The header waits for every port's first sweep (or its failure): the units come with it. It
// cannot change once written, so a column holds values in its header's unit only: a channel
// that comes back in another unit leaves its cells empty while that lasts, and standard error
// says so once. A port that was down when the header was written has columns only for the
// channels asked for with -c, headed without a unit; its values go in as they come, and
// standard error names their unit.
#pragma once

#include "data_output.h"
#include "module.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::cli {

class WideTable {
public:
    // keepWaiting(duration) waits up to the duration and says whether the watch goes on.
    WideTable(std::vector<std::string> ports, std::vector<int> channels, DataOutput& out,
              std::function<bool(std::chrono::milliseconds)> keepWaiting);

    // A port's sweep: its values by channel, and the ranges they were measured in. Returns
    // once the sweep has its place in a round: true; false when the watch ended first and the
    // sweep was left out.
    bool sample(size_t port, std::chrono::system_clock::time_point time,
                const std::vector<std::pair<int, std::string>>& values, const std::vector<client::Range>& ranges);
    // The port stopped answering: rounds are not held for it until it gives a sweep again.
    void down(size_t port);
    // The port's watch ended (its count reached, a stop, a channel it lacks).
    void finished(size_t port);
    // Once every port finished: the header if it was not written yet, and the last round.
    void finish();

private:
    enum class State { starting, up, down, finished };
    struct Cell {
        std::string value;
        std::string unit;
    };
    struct Slot {
        State state = State::starting;
        std::optional<std::chrono::system_clock::time_point> time; // set while a sweep waits in the round
        std::vector<std::pair<int, Cell>> pending;
    };
    struct Column {
        size_t port = 0;
        int channel = 0;
        std::string unit;
    };

    bool roundComplete() const;
    void writeHeader();
    void writeRound();
    void flushIfComplete();
    void say(const std::string& line);

    const std::vector<std::string> ports_;
    const std::vector<int> channels_;
    DataOutput& out_;
    const std::function<bool(std::chrono::milliseconds)> keepWaiting_;

    std::mutex mutex_;
    std::condition_variable roundWritten_;
    std::vector<Slot> slots_;
    bool headerWritten_ = false;
    std::vector<Column> columns_;
    std::set<std::string> said_;
};

} // namespace tessaro::cli
