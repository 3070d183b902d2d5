/*
 * Builds a ZIP archive in memory. rawZip walks the entries in order, appending each local header
 * and body to one string and the matching central record to another, then joins the two and closes
 * with the end record. A body is stored as given or passed through rawDeflate, and put16 and put32
 * write numbers low byte first, as the format requires.
 */
#pragma once
// Hand-made ZIP archives for tests and benchmarks: entries written exactly as given, with sizes a
// header may misstate, so the package reader's checks can be tried on archives no ZIP tool makes.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::rawzip {

struct RawEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    // When set, replaces the uncompressed size in both headers; the CRC and the compressed size
    // still describe the real data.
    std::optional<uint32_t> declaredSize;
};

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

inline std::string rawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // trailer, which is what ZIP method 8 holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so a single deflate call with Z_FINISH can complete; the surplus
    // is cut by total_out.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string rawZip(const std::vector<RawEntry>& entries) {
    std::string out, central;
    for (const RawEntry& e : entries) {
        std::string body = e.deflate ? rawDeflate(e.data) : e.data;
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
        auto header = [&](std::string& to, bool isCentral, uint32_t offset) {
            put32(to, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) put16(to, 20);
            put16(to, 20);
            put16(to, 0);
            put16(to, e.deflate ? 8 : 0);
            put32(to, 0);
            put32(to, crc);
            put32(to, static_cast<uint32_t>(body.size()));
            put32(to, size);
            put16(to, static_cast<uint32_t>(e.name.size()));
            put16(to, 0);
            if (isCentral) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += e.name;
        };
        // Taken before the header is appended, since the central record points at it. After a
        // first entry named "a" with 3 stored bytes, the second starts at 30 + 1 + 3 = 34.
        uint32_t offset = static_cast<uint32_t>(out.size());
        header(out, false, 0);
        out += body;
        header(central, true, offset);
    }
    uint32_t start = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

}  // namespace qv::rawzip
