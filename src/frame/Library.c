/* The shared library is linked from the internal archives; this file only gives the
 * target a source of its own. */
#include "tavrin.h"
