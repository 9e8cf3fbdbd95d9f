#include "libs/raster/Bitmap.h"
