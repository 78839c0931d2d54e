#pragma once
#include "device/deviceinfo.h"
constexpr bool IsTableKind(int kind) { return kind >= 0 && kind < kTableKindCount; }
