// analysis/gsl_errors.cpp -- GSL's handler turned off, for programs that take its errors as values.
#include "tavrigen/gsl_errors.h"

#include <gsl/gsl_errno.h>

namespace tavrigen {

void report_gsl_errors_as_values() { gsl_set_error_handler_off(); }

}  // namespace tavrigen
