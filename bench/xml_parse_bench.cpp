// How long the package checks' XML parser takes over one document held in
// memory, pushed in the pieces the data reader hands it: the least any check
// that parses the part can cost, whatever else it does. Prints the best of
// RUNS in milliseconds, then MB/s.
//
// Usage: xml_parse_bench FILE.xml [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "package/Xml.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xml_parse_bench FILE.xml [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (!in.eof() && !in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // The data reader's piece.
  constexpr std::size_t kPiece = 128 * 1024;
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    zindrel::xml::PushParser parser;
    for (std::size_t at = 0; at < bytes.size() && parser.Push(std::span(bytes).subspan(at, std::min(kPiece, bytes.size() - at)));
         at += kPiece) {
    }
    parser.Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (parser.problem()) {
      std::fprintf(stderr, "not well-formed at line %llu: %s\n", static_cast<unsigned long long>(parser.problem()->line),
                   parser.problem()->reason.c_str());
      return 1;
    }
    best = std::min(best, ms);
  }
  std::printf("%.1f %.0f\n", best, static_cast<double>(bytes.size()) / 1e6 / (best / 1e3));
  return 0;
}
