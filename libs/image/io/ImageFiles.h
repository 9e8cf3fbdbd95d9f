#pragma once

// File access shared by the codecs of Variety, in one include: the error texts, the limits of a
// decode, the checked opening of an input and the atomic output. Internal to libs/image.

#include "libs/image/io/Errors.h"
#include "libs/image/io/InputFile.h"
#include "libs/image/io/Limits.h"
#include "libs/image/io/OutputFile.h"
