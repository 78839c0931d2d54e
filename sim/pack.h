#pragma once
// The firmware pack the simulated devices take: its header and how a device checks it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace devsim {

constexpr size_t kPackHeaderSize = 1024;
constexpr size_t kPackDigestOffset = 72;
constexpr size_t kPackDigestSize = 32;

struct PackHeader {
    std::string model;   // "*" fits every device
    std::string version; // the version the device comes back with
    std::string digest;  // SHA-256 of everything after the header
};

// Reads a pack's first bytes (at least the header); nothing when they are not a pack header.
std::optional<PackHeader> ReadPackHeader(const std::string& bytes);

// Reads a pack as it arrives: keeps its header and digests what follows it, so that a device
// takes only the pack whose header it was shown and whose body is what the header says.
class PackReader {
public:
    PackReader();
    ~PackReader();
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    void Take(const char* bytes, size_t size);
    // The first bytes taken (up to the header's size).
    const std::string& Head() const { return head_; }
    // Once the whole pack is taken: its header is a pack header and the rest matches the
    // header's digest.
    bool Whole() const;

private:
    std::string head_;
    struct Digest;
    std::unique_ptr<Digest> digest_;
};

} // namespace devsim
