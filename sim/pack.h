#pragma once
// The firmware pack the simulated devices take: its header and how a device checks it.
#include <cstdint>
#include <optional>
#include <string>

namespace devsim {

constexpr size_t kPackHeaderSize = 1024;

struct PackHeader {
    std::string model;   // "*" fits every device
    std::string version; // the version the device comes back with
};

// Reads a pack's first bytes (at least the header); nothing when they are not a pack header.
std::optional<PackHeader> ReadPackHeader(const std::string& bytes);

} // namespace devsim
