// The simulator's control channel: how a test that cannot run the simulator in its own
// process (a Windows test under wine) drives simulated modules in a Linux process over TCP on
// 127.0.0.1.
//
// One request line, one answer line, both ending in '\n'. Words are separated by one blank;
// texts travel hex-encoded (two lowercase digits per byte, "-" for the empty text), lists of
// texts as hex words joined by ','. A connection is a session with a port directory of its
// own; closing the connection stops the session's modules and removes their links.
//
//   hello                                   -> ok <port directory>
//   module <com> <alias> <name> <firmware> <codes> <values> <delay ms>
//                                           -> ok <id> <port path> <slave path>
//   drop <id>                               -> ok
//   fault <id> <fault number> <commands>    -> ok
//   next <id> <raw reply>                   -> ok
//   received <id>                           -> ok <commands>
//   clear <id>                              -> ok
//   wait <id> <count> <timeout ms>          -> ok 1 | ok 0
//   code <id> <channel>                     -> ok <code>
//   setcode <id> <channel> <code>           -> ok
//   setvalue <id> <channel> <value>         -> ok
//   unplug <id>                             -> ok: links gone, terminal hung up
//   replug <id>                             -> ok <slave path>: back on a fresh terminal
//   plugged <id>                            -> ok 1 | ok 0
//   count <id>                              -> ok <commands received>
//   motion <id> <channel> <kind number> <offset> <amplitude> <period> <seed>
//                                           -> ok (numbers in decimal, as %.17g writes them)
//   held <path>                             -> ok 1 | ok 0: another process has the terminal
//                                              behind path open
// Any failure answers "error <text>" (the text hex-encoded).
//
// The server also maps each module's COM name into the wine prefix it was started for, so
// that "\\.\COM3" opens the module's terminal there.
#pragma once

#include <string>
#include <vector>

namespace tessaro::sim::control {

inline std::string encode(const std::string& text) {
    if (text.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Returns false for text that is not an even number of hex digits (or "-").
inline bool decode(const std::string& word, std::string& text) {
    text.clear();
    if (word == "-")
        return true;
    if (word.size() % 2 != 0)
        return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < word.size(); i += 2) {
        int high = value(word[i]);
        int low = value(word[i + 1]);
        if (high < 0 || low < 0)
            return false;
        text += static_cast<char>(high * 16 + low);
    }
    return true;
}

inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

inline std::string encodeList(const std::vector<std::string>& texts) {
    if (texts.empty())
        return "-";
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : ",") + encode(text);
    return out;
}

inline bool decodeList(const std::string& word, std::vector<std::string>& texts) {
    texts.clear();
    if (word == "-")
        return true;
    for (const std::string& part : split(word, ',')) {
        std::string text;
        if (!decode(part, text))
            return false;
        texts.push_back(text);
    }
    return true;
}

} // namespace tessaro::sim::control
