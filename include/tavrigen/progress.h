// include/tavrigen/progress.h -- how a long calculation tells the program how far it has come.
#pragma once

#include <functional>

namespace tavrigen {

// A long calculation calls this once with kStart, then with kStep at each of its progress
// marks, then once with kEnd. The program draws what it likes; an empty function shows nothing.
enum class ProgressEvent { kStart, kStep, kEnd };
using ProgressCallback = std::function<void(ProgressEvent)>;

}  // namespace tavrigen
