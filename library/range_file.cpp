// The range-information file. Each copy of the library compiles this unit with its own
// TESSARO_RANGE_FILE, the path it reads at load unless the host names another in the
// environment variable of the same name.
#include "range_catalogue.h"

#include "catalogue_text.h"
#include "diagnostics.h"
#include "os/file.h"
#include "settings.h"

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
    if (std::FILE* file = diagnosticsFile()) {
        std::fprintf(file, "[%s][%s][%d] ", "tessaro", "initFunc", 79);
        // The reason may quote the file, per-cent signs included: print it, never format it.
        std::fputs(reason.c_str(), file);
        std::fputc('\n', file);
    }
}

void reportNotFound() {
    if (std::ostream* stream = diagnosticsStream())
        *stream << "Cannot find AI value range info!" << std::endl;
}

void reportNotParsed() {
    if (std::ostream* stream = diagnosticsStream())
        *stream << "Failed to parse AI value range info!" << std::endl;
}

void reportUnusableFile(const std::string& reason) {
    logReason(reason);
    reportNotParsed();
}

} // namespace

void initFunc() {
    std::string text;
    std::string reason;
    switch (os::readRegularFile(rangeFilePath(TESSARO_RANGE_FILE), maxCatalogueBytes, text, reason)) {
    case os::FileRead::unreadable:
        // Not found, as a missing file is, after a line with the reason: a permission
        // problem must not pass for a missing file.
        logReason(reason);
        reportNotFound();
        return;
    case os::FileRead::missing:
        reportNotFound();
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
        reportNotParsed();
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
