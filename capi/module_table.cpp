#include "module_table.h"

#include <cctype>

namespace tessaro::capi {

OpenModule::OpenModule(EApiCommon::IatAI* device, std::string portName)
    : device_(device), portName_(std::move(portName)) {}

OpenModule::~OpenModule() { EApiAIDelDeviceByAddr(&device_); }

uint32_t ModuleTable::add(std::shared_ptr<OpenModule> module) {
    std::lock_guard lock(mutex_);
    do
        ++lastHandle_;
    while (lastHandle_ == 0 || modules_.count(lastHandle_) != 0);
    modules_.emplace(lastHandle_, std::move(module));
    return lastHandle_;
}

std::shared_ptr<OpenModule> ModuleTable::find(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    auto found = modules_.find(handle);
    return found == modules_.end() ? nullptr : found->second;
}

bool ModuleTable::remove(uint32_t handle) {
    std::shared_ptr<OpenModule> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = modules_.find(handle);
        if (found == modules_.end())
            return false;
        removed = std::move(found->second);
        modules_.erase(found);
    }
    // The reference goes back here, outside the table's lock, unless a call still uses it.
    return true;
}

bool ModuleTable::holdsPort(int number) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : modules_) {
        if (portNumber(module->portName()) == number)
            return true;
    }
    return false;
}

int portNumber(const std::string& portName) {
    size_t digits = portName.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(portName[digits - 1])))
        --digits;
    if (digits == portName.size() || portName.size() - digits > 2 || digits < 3)
        return 0;
    std::string prefix = portName.substr(digits - 3, 3);
    if (prefix != "COM" && prefix != "com")
        return 0;
    return std::stoi(portName.substr(digits));
}

} // namespace tessaro::capi
