#include "variant/quillet/networkmanager.h"
