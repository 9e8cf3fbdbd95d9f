#include "libs/common/TqThread.h"
