#include "metafile/plus_area.h"
