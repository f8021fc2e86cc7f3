// What Word, Excel and PowerPoint refuse in a package whose ZIP container
// and XML are sound: each rule a value, with the application it concerns,
// what that application does, and the public thread that shows it.
//
// Rules ride on the one streaming parse the package reader already makes
// of every XML part (package/Package.h's PartWatcher): no part is parsed
// twice and no tree is built. A rule's check sees the part's events and
// the facts other parts gave (package/rules/Facts.h); whatever needs the
// whole package is decided once every part has been read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/Findings.h"
#include "package/Xml.h"

namespace zindrel::package {
struct Package;
}

namespace zindrel::package::rules {

enum class Application : std::uint8_t {
  Word,
  Excel,
  PowerPoint,
  Office,  // Word, Excel and PowerPoint alike
  LibreOffice,
};

// What the application does with a file that breaks the rule.
enum class Consequence : std::uint8_t {
  Refuses,       // it will not open the file
  OffersRepair,  // it opens the file only through its repair prompt
  DropsContent,  // it opens the file and silently leaves something out
  Opens,         // as far as any evidence shows, nothing
};

// What a part is, by its content type: which rules read it.
enum class PartKind : std::uint8_t {
  None,
  WordStory,  // the document, headers, footers, notes, comments
  ExcelWorkbook,
  ExcelWorksheet,
  ExcelStyles,
  ExcelSharedStrings,
  ExcelTable,
  PowerPointPresentation,
  PowerPointSlide,  // slides, layouts and masters: shape trees
  AnyXml,           // every XML part but relationships and content types
};

constexpr std::uint32_t KindBit(PartKind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }
// The kinds a rule reads, as one set.
template <class... K>
constexpr std::uint32_t Kinds(K... kinds) {
  return (KindBit(kinds) | ...);
}

// A place in a part's XML, both from 1; 0 when not known.
struct Place {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

class RuleContext;

// One rule's work on one part. Start and End come for every element,
// Text (where asked for) for its character data; Finish once the part has
// been read to its end and was well-formed. Findings of a part that turned
// out not to be well-formed are dropped: the parser's own finding says it.
class PartCheck {
 public:
  virtual ~PartCheck() = default;
  virtual void Start(const xml::Element& element, RuleContext& context) = 0;
  virtual void End(std::string_view localName, std::string_view uri, RuleContext& context) {
    (void)localName;
    (void)uri;
    (void)context;
  }
  virtual void Text(std::string_view text, RuleContext& context) {
    (void)text;
    (void)context;
  }
  virtual bool WantsText() const { return false; }
  // Whether End is wanted at all: most checks look at start tags alone, and
  // a part has as many ends as starts.
  virtual bool WantsEnd() const { return true; }
  // Whether it asks the context about the open elements (Top, Depth,
  // InFallback); a part whose checks do not is read without keeping them.
  virtual bool WantsOpenElements() const { return true; }
  virtual void Finish(RuleContext& context) { (void)context; }
};

struct Facts;
class Reporter;

struct Rule {
  std::string_view code;  // stable, as findings carry it
  Application application;
  Consequence consequence;
  Severity severity;
  // The public thread that shows what the application does.
  std::string_view thread;
  // The kinds of part whose events it reads (Kinds(...)); 0 for rules
  // decided from the package model once every part is read, and for those
  // a check of another rule of the same file says.
  std::uint32_t reads = 0;
  // Its check of a part of that kind.
  std::unique_ptr<PartCheck> (*check)(PartKind kind) = nullptr;
  // Run once every part is read, over the package model and the facts.
  void (*afterwards)(const Package& package, const Facts& facts, Reporter& reporter) = nullptr;
};

// Each application's rules, in the order their findings are given.
std::span<const Rule> WordRules();
std::span<const Rule> ExcelRules();
std::span<const Rule> PowerPointRules();
// Rules of every Office package, and the package checks of
// package/PackageCheck.h with their evidence.
std::span<const Rule> PackageRules();

// All of them; and one by its code, or null.
std::span<const Rule* const> AllRules();
const Rule* RuleOf(std::string_view code);

// "Word", "Excel", "PowerPoint", "Office", "LibreOffice".
std::string_view ApplicationName(Application application);
// "refuses", "repair-prompt", "drops-content", "opens".
std::string_view ConsequenceName(Consequence consequence);

}  // namespace zindrel::package::rules
