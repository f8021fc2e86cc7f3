/*
 * Turns the fixed part of each record into a struct, field by field at its byte offset and in
 * little-endian order, so neither the machine's byte order nor struct padding matters. Decode
 * checks no signature and no length: the caller supplies the whole fixed part and compares
 * signatures itself. Numbers stay as stored, ZIP64 marks included.
 */
#include "analysis/ZipRecords.h"

#include <algorithm>

namespace zindrel {

namespace {
// Kept as bytes in file order, so the result compares directly with the signature constants.
std::array<std::uint8_t, 4> Sig(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
}  // namespace

EndOfCentralDirectory EndOfCentralDirectory::Decode(const std::uint8_t* p) {
  EndOfCentralDirectory r;
  r.signature = Sig(p);
  r.thisDisk = Le16(p + 4);
  r.centralStartDisk = Le16(p + 6);
  r.entriesOnThisDisk = Le16(p + 8);
  r.totalEntries = Le16(p + 10);
  r.centralSize = Le32(p + 12);
  r.centralOffset = Le32(p + 16);
  r.commentLength = Le16(p + 20);
  return r;
}

Zip64EndOfCentralDirectory Zip64EndOfCentralDirectory::Decode(const std::uint8_t* p) {
  Zip64EndOfCentralDirectory r;
  r.signature = Sig(p);
  // May be any 64-bit value; ReadDirectoryValues bounds it before using it as a length.
  r.recordSize = Le64(p + 4);
  r.versionMadeBy = Le16(p + 12);
  r.versionNeeded = Le16(p + 14);
  r.thisDisk = Le32(p + 16);
  r.centralStartDisk = Le32(p + 20);
  r.entriesOnThisDisk = Le64(p + 24);
  r.totalEntries = Le64(p + 32);
  r.centralSize = Le64(p + 40);
  r.centralOffset = Le64(p + 48);
  return r;
}

Zip64Locator Zip64Locator::Decode(const std::uint8_t* p) {
  Zip64Locator r;
  r.signature = Sig(p);
  r.zip64EndDisk = Le32(p + 4);
  r.zip64EndOffset = Le64(p + 8);
  r.totalDisks = Le32(p + 16);
  return r;
}

CentralDirectoryHeader CentralDirectoryHeader::Decode(const std::uint8_t* p) {
  CentralDirectoryHeader h;
  h.signature = Sig(p);
  h.versionMadeBy = Le16(p + 4);
  h.versionNeeded = Le16(p + 6);
  h.flags = Le16(p + 8);
  h.method = Le16(p + 10);
  h.modTime = Le16(p + 12);
  h.modDate = Le16(p + 14);
  h.crc32 = Le32(p + 16);
  h.compressedSize = Le32(p + 20);
  h.uncompressedSize = Le32(p + 24);
  // The variable parts follow in this order, so a 9-byte name puts the extra field at 46 + 9 = 55.
  h.nameLength = Le16(p + 28);
  h.extraLength = Le16(p + 30);
  h.commentLength = Le16(p + 32);
  h.diskNumberStart = Le16(p + 34);
  h.internalAttributes = Le16(p + 36);
  h.externalAttributes = Le32(p + 38);
  h.localHeaderOffset = Le32(p + 42);
  return h;
}

LocalFileHeader LocalFileHeader::Decode(const std::uint8_t* p) {
  LocalFileHeader h;
  h.signature = Sig(p);
  // With no versionMadeBy here, the shared fields sit 2 bytes lower than in the central header:
  // flags at 6, not 8.
  h.versionNeeded = Le16(p + 4);
  h.flags = Le16(p + 6);
  h.method = Le16(p + 8);
  h.modTime = Le16(p + 10);
  h.modDate = Le16(p + 12);
  h.crc32 = Le32(p + 14);
  h.compressedSize = Le32(p + 18);
  h.uncompressedSize = Le32(p + 22);
  h.nameLength = Le16(p + 26);
  h.extraLength = Le16(p + 28);
  return h;
}

}  // namespace zindrel
