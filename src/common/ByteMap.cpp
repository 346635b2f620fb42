#include "common/ByteMap.h"
