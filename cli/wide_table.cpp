/*
 * Merges sweeps that several port threads hand in at their own pace into one CSV table, one row
 * per round, with all state under one mutex. sample, down and finished each change a port's slot
 * and then call flushIfComplete, which writes the header on the first complete round, then the
 * round, and wakes any sampler held back. writeRound empties every slot, so a port's next sweep
 * can only join the next round. finish writes whatever still waits once the watch ends.
 */
#include "wide_table.h"

#include "command_support.h"
#include "output_format.h"

#include <algorithm>
#include <iostream>

namespace tessaro::cli {

WideTable::WideTable(std::vector<std::string> ports, std::vector<int> channels, DataOutput& out,
                     std::function<bool(std::chrono::milliseconds)> keepWaiting)
    : ports_(std::move(ports)), channels_(std::move(channels)), out_(out), keepWaiting_(std::move(keepWaiting)),
      slots_(ports_.size()) {}

bool WideTable::sample(size_t port, std::chrono::system_clock::time_point time,
                       const std::vector<std::pair<int, std::string>>& values, const std::vector<client::Range>& ranges) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[port];
    // A port whose last sweep is still in an unwritten round rechecks every 50 ms. keepWaiting
    // with zero duration only asks whether the watch goes on, and when it does not, this sweep is
    // dropped and false returned.
    while (slot.time) { // its last sweep still waits for the others of its round
        roundWritten_.wait_for(lock, std::chrono::milliseconds(50));
        if (slot.time && !keepWaiting_(std::chrono::milliseconds(0)))
            return false;
    }
    slot.state = State::up;
    slot.time = time;
    slot.pending.clear();
    for (const auto& [channel, value] : values) {
        const auto range = std::find_if(ranges.begin(), ranges.end(),
                                        [channel = channel](const client::Range& r) { return r.channel == channel; });
        slot.pending.push_back({channel, {value, unitOf(range == ranges.end() ? nullptr : &*range)}});
    }
    flushIfComplete();
    return true;
}

void WideTable::down(size_t port) {
    std::lock_guard lock(mutex_);
    if (slots_[port].state != State::finished)
        slots_[port].state = State::down;
    flushIfComplete();
}

void WideTable::finished(size_t port) {
    std::lock_guard lock(mutex_);
    slots_[port].state = State::finished;
    flushIfComplete();
}

void WideTable::finish() {
    std::lock_guard lock(mutex_);
    if (!headerWritten_)
        writeHeader();
    if (std::any_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.time.has_value(); }))
        writeRound();
}

// Every port that is up has given its sweep (before the header: every port has given one or
// failed), and there is a sweep to write.
bool WideTable::roundComplete() const {
    // For example, with port A holding a sweep, B down and C up without one, A sets any, B is
    // passed over and C returns false; once C samples, the round is complete. Down and finished
    // ports never hold a round up, and a starting port does so only until the header exists.
    bool any = false;
    for (const Slot& slot : slots_) {
        if (slot.time)
            any = true;
        else if (slot.state == State::up || (!headerWritten_ && slot.state == State::starting))
            return false;
    }
    return any;
}

void WideTable::flushIfComplete() {
    if (!roundComplete())
        return;
    if (!headerWritten_)
        writeHeader();
    writeRound();
    roundWritten_.notify_all();
}

void WideTable::writeHeader() {
    // Columns are fixed here for the rest of the log. A port with a waiting sweep gets one per
    // channel it reported, with that unit; otherwise it gets one per -c channel with no unit, or
    // none at all.
    for (size_t port = 0; port < ports_.size(); ++port) {
        const Slot& slot = slots_[port];
        if (slot.time) {
            for (const auto& [channel, cell] : slot.pending)
                columns_.push_back({port, channel, cell.unit});
        } else if (!channels_.empty()) {
            for (int channel : channels_)
                columns_.push_back({port, channel, ""});
        } else {
            say(ports_[port] + ": no columns in this log: its module had not answered when the header was written, "
                               "and without -c its channels are not known");
        }
    }
    Row header = {"time"};
    for (const Column& column : columns_)
        header.push_back(ports_[column.port] + "." + std::to_string(column.channel) +
                         (column.unit.empty() ? "" : " [" + column.unit + "]"));
    out_.write(csvRow(header));
    headerWritten_ = true;
}

void WideTable::writeRound() {
    std::optional<std::chrono::system_clock::time_point> earliest;
    for (const Slot& slot : slots_)
        if (slot.time && (!earliest || *slot.time < *earliest))
            earliest = slot.time;
    // The row carries the earliest waiting sweep's time. Both callers make sure some slot has a
    // time, so earliest is set.
    Row row = {utcTimestamp(*earliest)};
    for (const Column& column : columns_) {
        const Slot& slot = slots_[column.port];
        const auto cell = std::find_if(slot.pending.begin(), slot.pending.end(),
                                       [&](const auto& pending) { return pending.first == column.channel; });
        // A column whose port gave no sweep this round, or whose channel is absent from that
        // sweep, gets an empty cell so the row keeps the header's width.
        if (!slot.time || cell == slot.pending.end()) {
            row.emplace_back();
            continue;
        }
        const std::string& unit = cell->second.unit;
        const std::string where = ports_[column.port] + ": channel " + std::to_string(column.channel);
        // A unitless column takes any value. A headed column takes only its own unit, and each
        // mismatch goes through say, so it is printed once.
        if (unit == column.unit || column.unit.empty()) {
            row.push_back(cell->second.value);
            if (unit != column.unit)
                say(where + " measures in " + unit + ", which the header of its column does not show");
        } else {
            row.emplace_back();
            say(where + " now measures in " + (unit.empty() ? "a unit the catalogue does not know" : unit) +
                ", but its column is headed " + column.unit + ": its cells stay empty while that lasts");
        }
    }
    for (size_t port = 0; port < slots_.size(); ++port) {
        for (const auto& [channel, cell] : slots_[port].pending) {
            const bool hasColumn = std::any_of(columns_.begin(), columns_.end(), [&, channel = channel](const Column& c) {
                return c.port == port && c.channel == channel;
            });
            if (!hasColumn)
                say(ports_[port] + ": channel " + std::to_string(channel) + " has no column in this log");
        }
        // Clearing every slot starts the next round; after a flush, flushIfComplete wakes the
        // samplers waiting for this.
        slots_[port].time.reset();
        slots_[port].pending.clear();
    }
    out_.write(csvRow(row));
}

void WideTable::say(const std::string& line) {
    // said_ remembers every line printed, so a repeated message reaches standard error only the
    // first time.
    if (said_.insert(line).second)
        std::cerr << printableMessage(line) << std::endl;
}

} // namespace tessaro::cli
