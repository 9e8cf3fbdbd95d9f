#include "engine/ToneEngine.h"
