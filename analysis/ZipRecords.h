// The ZIP records Zindrel reads, as they sit in the file: the three the scan
// walks, the two ZIP64 records it follows where a classic field is
// saturated, and the data descriptor verification looks for.
//
// Only fixed parts are decoded here; names are read by the row builders,
// extra fields by the field decoder.
#pragma once

#include <array>
#include <cstdint>

namespace zindrel {

// Record sizes and signatures. The variable parts follow the fixed part.
inline constexpr std::size_t kEndRecordLen = 22;       // + comment
inline constexpr std::size_t kCentralHeaderLen = 46;   // + name + extra + comment
inline constexpr std::size_t kLocalHeaderLen = 30;     // + name + extra + data
// Right before the end record; says where the ZIP64 end record is.
inline constexpr std::size_t kZip64LocatorLen = 20;
// + an extensible data sector, counted in its size field (+4), which
// counts everything after the first 12 bytes.
inline constexpr std::size_t kZip64EndLen = 56;

inline constexpr std::array<std::uint8_t, 4> kEndSignature = {0x50, 0x4B, 0x05, 0x06};
inline constexpr std::array<std::uint8_t, 4> kCentralSignature = {0x50, 0x4B, 0x01, 0x02};
inline constexpr std::array<std::uint8_t, 4> kLocalSignature = {0x50, 0x4B, 0x03, 0x04};
// After an entry's data when flag bit 3 is set; the signature is optional.
inline constexpr std::array<std::uint8_t, 4> kDescriptorSignature = {0x50, 0x4B, 0x07, 0x08};
inline constexpr std::array<std::uint8_t, 4> kZip64EndSignature = {0x50, 0x4B, 0x06, 0x06};
inline constexpr std::array<std::uint8_t, 4> kZip64LocatorSignature = {0x50, 0x4B, 0x06, 0x07};

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
// CRC-32 and sizes follow the data in a descriptor, so the local header may
// hold zeros for them.
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
// Name and comment are UTF-8. Without it the name is in the producer's code
// page, which for our users is usually 936.
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstdOld = 20;  // zstd's first id, still written by some
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodXz = 95;

// A 32-bit (16-bit) field at its maximum means "the value is in a ZIP64
// record or extra block".
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32; }

struct EndOfCentralDirectory {
  std::array<std::uint8_t, 4> signature{};
  std::uint16_t thisDisk = 0;             // +4
  std::uint16_t centralStartDisk = 0;     // +6
  std::uint16_t entriesOnThisDisk = 0;    // +8
  std::uint16_t totalEntries = 0;         // +10
  std::uint32_t centralSize = 0;          // +12
  std::uint32_t centralOffset = 0;        // +16
  std::uint16_t commentLength = 0;        // +20

  static EndOfCentralDirectory Decode(const std::uint8_t* p);  // kEndRecordLen bytes
};

struct Zip64EndOfCentralDirectory {
  std::array<std::uint8_t, 4> signature{};
  std::uint64_t recordSize = 0;           // +4: bytes after this field, so 44 for the fixed part
  std::uint16_t versionMadeBy = 0;        // +12
  std::uint16_t versionNeeded = 0;        // +14
  std::uint32_t thisDisk = 0;             // +16
  std::uint32_t centralStartDisk = 0;     // +20
  std::uint64_t entriesOnThisDisk = 0;    // +24
  std::uint64_t totalEntries = 0;         // +32
  std::uint64_t centralSize = 0;          // +40
  std::uint64_t centralOffset = 0;        // +48

  static Zip64EndOfCentralDirectory Decode(const std::uint8_t* p);  // kZip64EndLen bytes
};

struct Zip64Locator {
  std::array<std::uint8_t, 4> signature{};
  std::uint32_t zip64EndDisk = 0;         // +4
  std::uint64_t zip64EndOffset = 0;       // +8
  std::uint32_t totalDisks = 0;           // +16

  static Zip64Locator Decode(const std::uint8_t* p);  // kZip64LocatorLen bytes
};

struct CentralDirectoryHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint16_t versionMadeBy = 0;        // +4
  std::uint16_t versionNeeded = 0;        // +6
  std::uint16_t flags = 0;                // +8
  std::uint16_t method = 0;               // +10
  std::uint16_t modTime = 0;              // +12
  std::uint16_t modDate = 0;              // +14
  std::uint32_t crc32 = 0;                // +16
  std::uint32_t compressedSize = 0;       // +20
  std::uint32_t uncompressedSize = 0;     // +24
  std::uint16_t nameLength = 0;           // +28
  std::uint16_t extraLength = 0;          // +30
  std::uint16_t commentLength = 0;        // +32
  std::uint16_t diskNumberStart = 0;      // +34
  std::uint16_t internalAttributes = 0;   // +36
  std::uint32_t externalAttributes = 0;   // +38
  std::uint32_t localHeaderOffset = 0;    // +42

  static CentralDirectoryHeader Decode(const std::uint8_t* p);  // kCentralHeaderLen bytes
};

struct LocalFileHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint16_t versionNeeded = 0;        // +4
  std::uint16_t flags = 0;                // +6
  std::uint16_t method = 0;               // +8
  std::uint16_t modTime = 0;              // +10
  std::uint16_t modDate = 0;              // +12
  std::uint32_t crc32 = 0;                // +14
  std::uint32_t compressedSize = 0;       // +18; zero when a data descriptor follows the data
  std::uint32_t uncompressedSize = 0;     // +22
  std::uint16_t nameLength = 0;           // +26
  std::uint16_t extraLength = 0;          // +28

  static LocalFileHeader Decode(const std::uint8_t* p);  // kLocalHeaderLen bytes
};

}  // namespace zindrel
