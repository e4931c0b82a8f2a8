#include "ozmo/ozmo.h"
