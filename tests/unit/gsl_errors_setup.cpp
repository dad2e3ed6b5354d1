// tests/unit/gsl_errors_setup.cpp -- the unit tests take GSL's errors as values, as the programs
// do from their first line (tavrigen/gsl_errors.h), before any test runs.
#include "tavrigen/gsl_errors.h"

namespace {

const bool kGslErrorsAsValues = (tavrigen::report_gsl_errors_as_values(), true);

}  // namespace
