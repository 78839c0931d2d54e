#include "variant/quillet/upgradelimit.h"
