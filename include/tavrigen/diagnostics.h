// include/tavrigen/diagnostics.h -- warnings and notes that the library hands back to the
// program instead of printing them.
#pragma once

#include <string>
#include <vector>

namespace tavrigen {

// One message, its text exactly as the program prints it (line breaks included), in the
// order the calculation met it.
struct Diagnostic {
    enum class Kind { kWarning, kError, kNote };
    Kind kind = Kind::kWarning;
    std::string text;
};

using Diagnostics = std::vector<Diagnostic>;

// Appends a warning; a null list drops it (callers that have nothing to show it to).
inline void add_warning(Diagnostics* list, std::string text) {
    if (list) list->push_back({Diagnostic::Kind::kWarning, std::move(text)});
}

}  // namespace tavrigen
