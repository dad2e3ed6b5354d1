// include/tavrigen/gsl_errors.h -- GSL's error reporting as the library needs it.
//
// GSL reports an error through one handler for the whole process, and its default handler ends
// the process. The library takes every GSL error as a value: a fit whose simplex meets a value
// that is not finite ends there, an integration that cannot reach its tolerance keeps its best
// estimate, an unknown GSL_RNG_TYPE makes Random::from_environment empty. A program therefore
// calls report_gsl_errors_as_values() once, first thing, before any thread starts. The library
// itself never changes the handler, so its calculations on several threads share no state.
#pragma once

#include "tavrigen/api.h"

namespace tavrigen {

// Turns GSL's handler off (gsl_set_error_handler_off), for the whole process.
TAVRIGEN_API void report_gsl_errors_as_values();

}  // namespace tavrigen
