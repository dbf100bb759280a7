// A room that reaches up: the check must refuse it.
#include "run/archiver_process.h"
