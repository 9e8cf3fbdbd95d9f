#include "libs/common/Range.h"
