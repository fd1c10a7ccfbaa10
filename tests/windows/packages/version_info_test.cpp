// The version record of every DLL and EXE as shipped (in the unpacked ZIP) and of the installer,
// read the way Windows reads it for a file's properties: GetFileVersionInfoW, VerQueryValueW.
#include <tessaro_version.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One shipped file and the strings its version record must hold; folder is a slash-separated path
// that windowsPath turns into a Windows path.
struct Shipped {
    const char* folder; // PACKAGE_DIR or PACKAGES_DIR
    const wchar_t* file;
    const wchar_t* product;
    const wchar_t* description;
};

// Prefixes "Z:" and turns each '/' into a backslash, widening each char on its own, so folder
// "/build/pkg" and file L"Tessaro.dll" give L"Z:\build\pkg\Tessaro.dll".
std::wstring windowsPath(const char* folder, const wchar_t* file) {
    std::wstring path = L"Z:";
    for (const char* c = folder; *c; ++c)
        path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path + L"\\" + file;
}

// Reads a string from the US English, Unicode (040904B0) table and returns "(none)" when the key
// is absent, so a failed comparison shows what is missing. The returned length counts the closing
// NUL, hence length - 1, and a zero length gives an empty string.
std::wstring text(const std::vector<char>& record, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(record.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return L"(none)";
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

class VersionRecord : public ::testing::TestWithParam<Shipped> {};

TEST_P(VersionRecord, SaysWhatAndWhoseItIs) {
    const Shipped& shipped = GetParam();
    const std::wstring path = windowsPath(shipped.folder, shipped.file);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A zero size means the file has no version record, and GetLastError says why.
    ASSERT_NE(size, 0u) << "no version record, error " << GetLastError();
    std::vector<char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Checks the root block's size before any field of the fixed record below is read.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const DWORD high = MAKELONG(TESSARO_VERSION_MINOR, TESSARO_VERSION_MAJOR);
    const DWORD low = MAKELONG(TESSARO_VERSION_TWEAK, TESSARO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    const std::wstring version = TESSARO_VERSION_WIDE;
    EXPECT_EQ(text(record, L"FileVersion"), version);
    EXPECT_EQ(text(record, L"ProductVersion"), version);
    EXPECT_EQ(text(record, L"ProductName"), shipped.product);
    EXPECT_EQ(text(record, L"FileDescription"), shipped.description);
    EXPECT_EQ(text(record, L"CompanyName"), L"The Tessaro developers");
    EXPECT_EQ(text(record, L"LegalCopyright"), COPYRIGHT); // the first line of LICENSE
}

// The tessaro.exe entry is checked only in builds that define SHIPS_TESSARO_EXE.
std::vector<Shipped> shippedFiles() {
    std::vector<Shipped> files = {
        {PACKAGE_DIR, L"Tessaro.dll", L"Tessaro", L"Tessaro library for analog-input modules"},
        {PACKAGE_DIR, L"tessaro-c.dll", L"Tessaro", L"Tessaro C interface"},
        {PACKAGE_DIR, L"Vorlith.exe", L"Vorlith", L"Vorlith module test tool"},
        {PACKAGES_DIR, INSTALLER_NAME, L"Vorlith and Tessaro", L"Vorlith and Tessaro " TESSARO_VERSION_WIDE L" setup"},
    };
#ifdef SHIPS_TESSARO_EXE
    files.push_back({PACKAGE_DIR, L"tessaro.exe", L"Tessaro", L"Tessaro command line"});
#endif
    return files;
}

// Test names may hold only letters, digits and underscores, so each other character of the file
// name becomes '_', e.g. "Tessaro.dll" gives "Tessaro_dll".
INSTANTIATE_TEST_SUITE_P(Shipped, VersionRecord, ::testing::ValuesIn(shippedFiles()),
                         [](const ::testing::TestParamInfo<Shipped>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param.file; *c; ++c)
                                 name += iswalnum(*c) ? static_cast<char>(*c) : '_';
                             return name;
                         });

} // namespace
