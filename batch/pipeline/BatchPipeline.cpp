#include "batch/pipeline/BatchPipeline.h"
