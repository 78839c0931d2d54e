#pragma once
// The firmware pack the simulated devices take, and how a device checks one.
//
// Layout (integers little-endian; texts NUL-padded):
//
//   offset  size  content
//        0     4  magic "TQFW"
//        4     1  format, 1
//        5     3  zero
//        8    32  model the pack is for ("*": every model); at most 31 bytes
//       40    32  version the device comes back with; at most 31 bytes, not empty
//       72     8  body length: the bytes after the header
//       80    32  SHA-256 of the body
//      112   912  zero
//     1024     -  body
//
// The header is what a client announces ("upgrade_head" of the upgrade token request, whose
// "file_size" must be 1024 plus the body length). The device takes the upload as a stream: the
// first 1024 bytes must be the announced header, and the body must have the announced length
// and digest. A pack that fails any of this is refused and the device keeps its version. The
// native upgrade checks the same on the pack it is sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace devsim {

constexpr size_t kPackHeaderSize = 1024;

struct PackHeader {
    std::string model;        // "*" fits every device
    std::string version;      // the version the device comes back with
    uint64_t bodyLength = 0;  // bytes after the header
    std::string digest;       // SHA-256 of the body, 32 bytes
};

// Reads a pack's header from its first bytes (at least kPackHeaderSize); nothing when they are
// not a pack header of this format.
std::optional<PackHeader> ReadPackHeader(const std::string& bytes);

// Checks a pack as it streams in, without keeping it.
class PackCheck {
public:
    PackCheck();
    ~PackCheck();
    PackCheck(const PackCheck&) = delete;
    PackCheck& operator=(const PackCheck&) = delete;

    void Take(const char* bytes, size_t size);
    // The header once it has arrived (empty before).
    const std::string& headerBytes() const { return header_; }
    // After the last byte: the pack's header when the whole pack is sound (a header of this
    // format, a body of the length and digest it announces); nothing otherwise.
    std::optional<PackHeader> Finish();

private:
    std::string header_;
    uint64_t body_ = 0;
    struct Hash;
    std::unique_ptr<Hash> hash_;
};

} // namespace devsim
