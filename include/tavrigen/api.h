// include/tavrigen/api.h -- marks what the shared library libtavrigen exports.
//
// The library is built with every symbol hidden; the declarations of the public headers that
// carry TAVRIGEN_API are the ones a caller of the installed library can reach.
#pragma once

#if defined(__GNUC__)
#define TAVRIGEN_API __attribute__((visibility("default")))
#else
#define TAVRIGEN_API
#endif
