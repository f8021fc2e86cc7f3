#include "cli/DiffCommand.h"

#include <string>
#include <variant>

#include "analysis/Render.h"
#include "cli/CompareTexts.h"
#include "cli/FindingTexts.h"
#include "cli/InnerFiles.h"
#include "cli/Json.h"
#include "cli/Arguments.h"
#include "compare/Compare.h"
#include "platform/FileBytes.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli diff [--ignore LIST] [--layer records|parts|content|all]\n"
    "                        [--format text|json] A B\n"
    "\n"
    "diff compares two ZIP packages (Office, OpenDocument, any ZIP) on three\n"
    "layers, each difference with both values and both offsets:\n"
    "\n"
    "  records   every field of the central and local headers, extra blocks\n"
    "            block by block, data descriptors, the end records, entry\n"
    "            order, gaps and prefixes, and the structural check's findings\n"
    "  parts     content types, relationships (by type and target, not Id),\n"
    "            the OpenDocument manifest, parts on one side only\n"
    "  content   XML parts in canonical form (libxml2's C14N) with the element\n"
    "            path and line of each difference; other parts by CRC-32, size\n"
    "            and bytes\n"
    "\n"
    "Entries are matched by name, then by name ignoring case, then by CRC-32\n"
    "and size. Damaged files are compared like any other.\n"
    "\n"
    "  --ignore LIST   noise to leave out, comma-separated; each is counted:\n"
    "                    timestamps   DOS time and date, extended-timestamp and\n"
    "                                 NTFS blocks\n"
    "                    order        entry order\n"
    "                    compression  method, level (flag bits 1-2),\n"
    "                                 compressed size\n"
    "                    extra        extra-field blocks other than ZIP64\n"
    "                    rsid         Word's w:rsid* attributes and rsid list\n"
    "  --layer L       compare only this layer (default all)\n"
    "  --format text   grouped by entry, then by layer (default)\n"
    "  --format json   one JSON object\n"
    "\n"
    "Exit status: 0 when identical under the profiles ignored, 1 when they\n"
    "differ, 2 for a usage error or a file that cannot be opened.\n";

enum class Form { Text, Json };

struct DiffOptions {
  Form form = Form::Text;
  LayerSet layers = kAllLayers;
  ProfileSet ignore = kNoProfiles;
};

std::optional<ProfileSet> ParseProfiles(std::string_view list, std::string& bad) {
  ProfileSet set = kNoProfiles;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (!name.empty()) {
      const std::optional<Profile> p = ProfileNamed(name);
      if (!p) {
        bad = std::string(name);
        return std::nullopt;
      }
      set |= ProfileBit(*p);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return set;
}

std::string WriteText(const CompareSide& a, const CompareSide& b, const Comparison& c, ProfileSet ignore) {
  std::string t = "A: " + Utf8ForDisplay(a.path, EscapeMode::Terminal) + "\n";
  t += "B: " + Utf8ForDisplay(b.path, EscapeMode::Terminal) + "\n";
  std::optional<std::size_t> entry = SIZE_MAX;  // none written yet
  int layer = -1;
  for (const Difference& d : c.differences) {
    if (Hidden(d, ignore)) continue;
    if (d.entry != entry) {
      entry = d.entry;
      layer = -1;
      t += d.entry ? EntryTitle(c.entries[*d.entry]) : ArchiveTitle();
      t += '\n';
    }
    if (layer != static_cast<int>(d.layer())) {
      layer = static_cast<int>(d.layer());
      t += "  " + LayerTitle(d.layer()) + '\n';
    }
    t += "    " + DifferenceTitle(d) + FirstDifferenceText(d);
    t += "\n      A: " + SideText(d, d.a) + "\n      B: " + SideText(d, d.b) + "\n";
  }
  t += VerdictText(c, Summarise(c, ignore)) + "\n";
  return t;
}

void AppendOptional(std::string& out, const std::optional<std::uint64_t>& v) {
  if (v) {
    AppendDecimal(out, *v);
  } else {
    out += "null";
  }
}

void AppendValue(std::string& b, const Difference& d, const DiffValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          b += "null";
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          AppendDecimal(b, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          const bool name = d.kind == DiffKind::PartOnlyInA || d.kind == DiffKind::PartOnlyInB;
          AppendJsonString(b, name ? NameForDisplay(v, true) : Utf8ForDisplay(v));
        } else if constexpr (std::is_same_v<T, RecordField>) {
          b += "{\"key\":";
          AppendJsonString(b, FieldKey(v.id));
          b += ",\"hex\":\"";
          AppendHexBytes(b, v.raw.data(), v.raw.size());
          b += "\",\"value\":";
          AppendOptional(b, v.value);
          b += "}";
        } else {
          b += "{\"code\":";
          AppendJsonString(b, v.code);
          b += ",\"severity\":";
          AppendJsonString(b, SeverityName(v.severity));
          b += ",\"start\":";
          AppendOptional(b, v.start);
          b += ",\"end\":";
          AppendOptional(b, v.end);
          b += ",\"message\":";
          AppendJsonString(b, Utf8ForDisplay(FindingMessage(v)));
          b += "}";
        }
      },
      value);
}

void AppendSide(std::string& b, const Difference& d, const DiffSide& s) {
  if (!s.present()) {
    b += "null";
    return;
  }
  b += "{\"value\":";
  AppendValue(b, d, s.value);
  b += ",\"text\":";
  AppendJsonString(b, ValueText(d, s));
  b += ",\"offset\":";
  AppendOptional(b, s.offset);
  b += ",\"line\":";
  AppendOptional(b, s.line);
  if (s.changed) {
    b += ",\"changed\":{\"start\":" + Decimal(s.changed->start) + ",\"length\":" + Decimal(s.changed->length) + "}";
  }
  b += ",\"path\":";
  if (s.path.empty()) {
    b += "null";
  } else {
    AppendJsonString(b, Utf8ForDisplay(s.path));
  }
  b += ",\"crc\":";
  if (s.crc) {
    AppendJsonString(b, CrcAsListed(*s.crc));
  } else {
    b += "null";
  }
  b += "}";
}

void AppendName(std::string& b, const std::string& raw, bool utf8, bool present) {
  if (!present) {
    b += "null";
  } else {
    AppendJsonString(b, NameForDisplay(raw, utf8));
  }
}

// A set of profiles as a JSON array of their names, in enum order.
void AppendProfiles(std::string& j, ProfileSet set) {
  j += '[';
  bool first = true;
  for (int p = 0; p < kProfileCount; ++p) {
    if ((set & ProfileBit(static_cast<Profile>(p))) == 0) continue;
    if (!first) j += ',';
    first = false;
    AppendJsonString(j, ProfileName(static_cast<Profile>(p)));
  }
  j += ']';
}

std::string WriteJson(const CompareSide& a, const CompareSide& b, const Comparison& c, ProfileSet ignore) {
  const CompareSummary s = Summarise(c, ignore);
  std::string j = "{\"a\":";
  AppendJsonString(j, Utf8ForDisplay(a.path));
  j += ",\"b\":";
  AppendJsonString(j, Utf8ForDisplay(b.path));
  j += ",\"layers\":[";
  bool first = true;
  for (int l = 0; l < kLayerCount; ++l) {
    if ((c.layers & LayerBit(static_cast<Layer>(l))) == 0) continue;
    if (!first) j += ',';
    first = false;
    AppendJsonString(j, LayerName(static_cast<Layer>(l)));
  }
  j += "],\"ignore\":";
  AppendProfiles(j, ignore);
  j += ",\"identical\":";
  j += s.identical() ? "true" : "false";
  j += ",\"outcomes\":{\"a\":";
  AppendJsonString(j, OutcomeName(c.outcomeA));
  j += ",\"b\":";
  AppendJsonString(j, OutcomeName(c.outcomeB));
  j += "},\"counts\":{";
  for (int l = 0; l < kLayerCount; ++l) {
    if (l != 0) j += ',';
    AppendJsonString(j, LayerName(static_cast<Layer>(l)));
    j += ':';
    AppendDecimal(j, s.byLayer[static_cast<std::size_t>(l)]);
  }
  j += "},\"hidden\":{";
  for (int p = 0; p < kProfileCount; ++p) {
    if (p != 0) j += ',';
    AppendJsonString(j, ProfileName(static_cast<Profile>(p)));
    j += ':';
    AppendDecimal(j, s.hidden[static_cast<std::size_t>(p)]);
  }
  j += "},\"differences\":[";
  first = true;
  for (const Difference& d : c.differences) {
    if (Hidden(d, ignore)) continue;
    if (!first) j += ',';
    first = false;
    j += "{\"kind\":";
    AppendJsonString(j, DiffKindCode(d.kind));
    j += ",\"layer\":";
    AppendJsonString(j, LayerName(d.layer()));
    j += ",\"entry\":";
    if (d.entry) {
      const EntryPair& p = c.entries[*d.entry];
      j += "{\"a\":";
      AppendName(j, p.nameA, p.utf8A, p.a.has_value());
      j += ",\"b\":";
      AppendName(j, p.nameB, p.utf8B, p.b.has_value());
      j += ",\"match\":";
      AppendJsonString(j, MatchName(p.match));
      j += '}';
    } else {
      j += "null";
    }
    j += ",\"record\":";
    if (d.record == RecordPart::None) {
      j += "null";
    } else {
      AppendJsonString(j, RecordPartName(d.record));
    }
    j += ",\"field\":";
    if (d.fieldId) {
      AppendJsonString(j, FieldKey(*d.fieldId));
    } else if (!d.field.empty()) {
      AppendJsonString(j, Utf8ForDisplay(d.field));
    } else {
      j += "null";
    }
    if (d.fieldId == FieldId::Flags && !d.field.empty()) {
      j += ",\"bits\":";
      AppendJsonString(j, d.field == "level-bits" ? "level" : "other");
    }
    j += ",\"block\":";
    if (d.blockId) {
      j += '"';
      const std::uint8_t id[2] = {static_cast<std::uint8_t>(*d.blockId >> 8), static_cast<std::uint8_t>(*d.blockId)};
      j += "0x";
      AppendHexBytes(j, id, 2);
      j += '"';
    } else {
      j += "null";
    }
    j += ",\"profiles\":";
    AppendProfiles(j, d.profiles);
    j += ",\"title\":";
    AppendJsonString(j, DifferenceTitle(d));
    j += ",\"first_difference\":";
    AppendOptional(j, d.firstDifference);
    if (d.firstDifferenceChars) {
      j += ",\"first_difference_chars\":";
      AppendOptional(j, d.firstDifferenceChars);
    }
    j += ",\"a\":";
    AppendSide(j, d, d.a);
    j += ",\"b\":";
    AppendSide(j, d, d.b);
    j += '}';
  }
  j += "]}\n";
  return j;
}

}  // namespace

int RunDiff(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  DiffOptions options;
  std::vector<std::string> files;
  bool json = false;
  Arguments reader;
  AddTextOrJson(reader, "diff", json);
  reader.Value("--layer", {}, "a value", [&options](std::string_view value) {
    if (value == "all") {
      options.layers = kAllLayers;
    } else if (value == "records") {
      options.layers = LayerBit(Layer::Records);
    } else if (value == "parts") {
      options.layers = LayerBit(Layer::Parts);
    } else if (value == "content") {
      options.layers = LayerBit(Layer::Content);
    } else {
      return "diff has no layer '" + std::string(value) + "'";
    }
    return std::string();
  });
  reader.Value("--ignore", {}, "a list", [&options](std::string_view value) {
    std::string bad;
    const std::optional<ProfileSet> set = ParseProfiles(value, bad);
    if (!set) return "no noise profile is called '" + bad + "'";
    options.ignore |= *set;
    return std::string();
  });
  reader.Operands(files);
  if (const std::optional<int> status = reader.Read(args, kUsage, out, err)) return *status;
  options.form = json ? Form::Json : Form::Text;
  if (files.size() != 2) return UsageError(err, "diff compares two files");

  InnerFileOpener opener;
  const NameText names = [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); };
  OpenedSide sides[2] = {OpenSide(files[0], opener, names), OpenSide(files[1], opener, names)};
  for (const OpenedSide& s : sides) {
    if (!s.side) {
      std::fprintf(err, "zindrel-cli: %s: %s\n",
                   Utf8ForDisplay(files[static_cast<std::size_t>(&s - sides)], EscapeMode::Terminal).c_str(),
                   s.reason.c_str());
      return 2;
    }
  }
  CompareOptions compareOptions;
  compareOptions.layers = options.layers;
  const Comparison c = Compare(*sides[0].side, *sides[1].side, compareOptions);
  const std::string text = options.form == Form::Json ? WriteJson(*sides[0].side, *sides[1].side, c, options.ignore)
                                                      : WriteText(*sides[0].side, *sides[1].side, c, options.ignore);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return Summarise(c, options.ignore).identical() ? 0 : 1;
}

}  // namespace zindrel::cli
