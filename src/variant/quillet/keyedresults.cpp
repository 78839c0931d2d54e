#include "variant/quillet/keyedresults.h"
