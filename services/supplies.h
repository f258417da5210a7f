// A printer's supplies as the status server sees them: the device items that
// carry them and the rules that say what a level means. Pure functions; any
// thread.
#pragma once

#include "supplies/supplies.h"
