// tests/prep/fuzz/text_variants.h -- spellings of the same text that the prep readers must read
// alike, shared by both fuzz targets.
#pragma once

#include <string>

// The text with every LF turned into CRLF.
inline std::string withcrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
