#include "metafile/plus_draw.h"
