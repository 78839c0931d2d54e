// The firmware pack the simulated devices take.
#include "pack.h"

#include <algorithm>
#include <cstring>

#include "devsim.h"

namespace devsim {

std::optional<PackHeader> ReadPackHeader(const std::string& bytes)
{
    if (bytes.size() < kPackHeaderSize || bytes.compare(0, 4, "TQFW") != 0)
        return std::nullopt;
    PackHeader h;
    h.model.assign(bytes.c_str() + 8, strnlen(bytes.c_str() + 8, 32));
    h.version.assign(bytes.c_str() + 40, strnlen(bytes.c_str() + 40, 32));
    if (h.version.empty())
        return std::nullopt;
    return h;
}

std::string MakeFirmwarePack(const std::string& model, const std::string& version, size_t payload)
{
    std::string pack(kPackHeaderSize + payload, '\0');
    std::memcpy(&pack[0], "TQFW", 4);
    pack[4] = 1;
    std::memcpy(&pack[8], model.data(), std::min<size_t>(model.size(), 31));
    std::memcpy(&pack[40], version.data(), std::min<size_t>(version.size(), 31));
    for (size_t i = kPackHeaderSize; i < pack.size(); ++i)
        pack[i] = char((i * 131) & 0xFF);
    return pack;
}

} // namespace devsim
