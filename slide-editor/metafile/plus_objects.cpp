#include "metafile/plus_objects.h"
