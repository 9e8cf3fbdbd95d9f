#include "libs/image/Variety.h"
