// tessaro list: the modules EApiAIGetDevices finds, and with --all the whole port table.
#include "command_support.h"
#include "port_runner.h"
#include "port_table.h"
#include "status_text.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

namespace tessaro::cli {

namespace {

// The identity of one module the scan found, taken from the device's record rather than asked
// again.
struct FoundModule {
    std::string port;
    std::string name;
    std::string firmware;
    int channels = 0;
};

json moduleJson(const FoundModule& module) {
    return {{"port", module.port}, {"name", module.name}, {"firmware", module.firmware}, {"channels", module.channels}};
}

} // namespace

// Scans once, then takes each found device on its own thread. A device's row is kept only when its
// outcome is done. With --all, every port-table entry is listed and matched by port name to a
// found module.
int listCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    // The table as the library lists it: a table the library refuses is refused here too.
    std::vector<client::ListedPort> table;
    std::string tableError;
    if (args.all && !client::readPortTable(table, tableError)) {
        std::cerr << "tessaro: " << tableError << std::endl;
        return exitDeviceError;
    }

    // Room for 32 devices. count goes in as the array size and comes back as the number the scan
    // filled in.
    EApiCommon::IatAI* devices[32] = {};
    uint32_t count = 32;
    EApiStatus_t status = EAPI_STATUS_SUCCESS;
    runPerPort(1, [&](size_t) { status = library.getDevices(devices, &count); });
    if (status != EAPI_STATUS_SUCCESS) {
        std::string reason;
        std::vector<client::ListedPort> unused;
        // If the port table reads without error, the fault lies in the scan and its status is
        // named. Otherwise the table's reason explains the failure better.
        if (client::readPortTable(unused, reason))
            reason = client::statusText(status) + " (" + client::statusHex(status) + ")";
        std::cerr << "tessaro: cannot scan the ports: " << reason << std::endl;
        return exitDeviceError;
    }

    std::vector<FoundModule> found(count);
    std::vector<std::string> ports(count);
    std::vector<Outcome> outcomes(count);
    // The scan read every module's name and firmware while acquiring it: the listing takes
    // them from the device's record instead of asking again. Each device is given back on a
    // thread of its own, so the releases' pauses overlap.
    runPerPort(count, [&](size_t i) {
        const Module module(library, devices[i]);
        ports[i] = found[i].port = module.port();
        const client::RecordedIdentity identity = module.recordedIdentity();
        found[i].name = identity.name;
        found[i].firmware = identity.firmware;
        found[i].channels = identity.channels;
        // done is set only after every field is filled. If any step before it throws, done stays
        // false and the listing skips that device.
        outcomes[i].done = true;
    });
    reportErrors(ports, outcomes);

    // Pointers into found stay valid because found is not resized after this point.
    std::map<std::string, const FoundModule*> byPort;
    for (size_t i = 0; i < count; ++i)
        if (outcomes[i].done)
            byPort[found[i].port] = &found[i];

    std::vector<Row> rows;
    json list = json::array();
    if (args.all) {
        for (const client::ListedPort& entry : table) {
            const auto module = byPort.find(entry.portName);
            const FoundModule* m = module == byPort.end() ? nullptr : module->second;
            // For a port with no module, CSV gets true or false and empty cells, while the text
            // table gets yes or no and a dash.
            const bool csv = args.format == Format::Csv;
            rows.push_back({entry.portName, entry.deviceName, entry.tried ? (csv ? "true" : "yes") : (csv ? "false" : "no"),
                            m ? m->name : (csv ? "" : "-"), m ? m->firmware : (csv ? "" : "-"),
                            m ? std::to_string(m->channels) : (csv ? "" : "-")});
            json object = {{"port", entry.portName}, {"device", entry.deviceName}, {"qualifies", entry.tried}};
            // In JSON, a port with no module gets a null module.
            object["module"] = m ? moduleJson(*m) : json(nullptr);
            list.push_back(object);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            if (!outcomes[i].done)
                continue;
            rows.push_back({found[i].port, found[i].name, found[i].firmware, std::to_string(found[i].channels)});
            list.push_back(moduleJson(found[i]));
        }
    }
    const Row header = args.all ? Row{"port", "device", "qualifies", "name", "firmware", "channels"}
                                : Row{"port", "name", "firmware", "channels"};
    if (args.format == Format::Json) {
        out.write(jsonLine({{args.all ? "ports" : "modules", list}, {"errors", errorsJson(ports, outcomes)}}));
    } else if (args.format == Format::Csv) {
        std::string text = csvRow(header);
        for (const Row& row : rows)
            text += csvRow(row);
        out.write(text);
    } else if (!rows.empty()) {
        Row upper = header;
        for (std::string& cell : upper)
            std::transform(cell.begin(), cell.end(), cell.begin(), [](unsigned char c) { return std::toupper(c); });
        rows.insert(rows.begin(), upper);
        out.write(textTable(rows));
    }
    return exitCode(outcomes, false, out);
}

} // namespace tessaro::cli
