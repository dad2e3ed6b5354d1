// estimation/params.cpp -- the switch that lets the core class into the likelihood.
#include "estimation/params.h"

int g_includecoreflag = 0;
