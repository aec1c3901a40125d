#include "export/frames.h"
