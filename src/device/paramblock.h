#pragma once
// The query of a parameter block that the device fills in place (the native library's and
// the ONVIF library's extended queries take the same request).

#include "TQCommon.h"

#include <cstdint>

// The ONVIF library's network block (TQOnvifNetworkBlock): read by the refresh and by the
// network change.
constexpr int kOnvifNetworkCommand = 511;

// Empties the block, fills in its size and returns the request that names it.
template <class Block>
TQParamQueryExRequest BlockQuery(int command, Block* block)
{
    *block = Block{};
    block->size = int32_t(sizeof *block);
    TQParamQueryExRequest request{};
    request.command = command;
    request.block = block;
    request.blockSize = int32_t(sizeof *block);
    return request;
}
