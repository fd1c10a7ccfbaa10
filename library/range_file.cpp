// The range-information file. Each copy of the library compiles this unit with its own
// TESSARO_RANGE_FILE, the path it reads at load.
#include "range_catalogue.h"

#include "catalogue_text.h"
#include "os/file.h"

#include <cstdio>
#include <iostream>

#ifndef TESSARO_RANGE_FILE
#error "TESSARO_RANGE_FILE must be defined as the path of the range-information file"
#endif

namespace tessaro {

namespace {

// Plain zero-initialised data: no constructor runs at load and no destructor at unload, so
// nothing here registers exit-time work that could keep the library from unloading.
nlohmann::json* catalogue = nullptr;
bool catalogueLoaded = false;

void logReason(const std::string& reason) {
    std::printf("[%s][%s][%d] ", "tessaro", "initFunc", 79);
    // The reason may quote the file, per-cent signs included: print it, never format it.
    std::fputs(reason.c_str(), stdout);
    std::fputc('\n', stdout);
}

void reportUnusableFile(const std::string& reason) {
    logReason(reason);
    std::cout << "Failed to parse AI value range info!" << std::endl;
}

} // namespace

void initFunc() {
    std::string text;
    std::string reason;
    switch (os::readRegularFile(TESSARO_RANGE_FILE, maxCatalogueBytes, text, reason)) {
    case os::FileRead::unreadable:
        // Not found, as a missing file is, after a line with the reason: a permission
        // problem must not pass for a missing file.
        logReason(reason);
        std::cout << "Cannot find AI value range info!" << std::endl;
        return;
    case os::FileRead::missing:
        std::cout << "Cannot find AI value range info!" << std::endl;
        return;
    case os::FileRead::refused:
        reportUnusableFile(reason);
        return;
    case os::FileRead::ok:
        break;
    }
    try {
        // Owned before parsing, so a partly built document is still freed at unload.
        catalogue = new nlohmann::json();
        if (!parseCatalogueText(text, *catalogue, reason)) {
            reportUnusableFile(reason);
            return;
        }
        catalogueLoaded = true;
    } catch (...) {
        std::cout << "Failed to parse AI value range info!" << std::endl;
    }
}

void freeRangeCatalogue() {
    delete catalogue;
    // Nothing reads these after unload; cleared anyway so a stray call cannot free twice.
    catalogue = nullptr;
    catalogueLoaded = false;
}

const nlohmann::json* loadedRangeCatalogue() {
    return catalogueLoaded ? catalogue : nullptr;
}

} // namespace tessaro
