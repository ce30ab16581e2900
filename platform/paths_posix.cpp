// Program folder and case-insensitive resolution of relative paths on POSIX systems.
#include "paths.h"
