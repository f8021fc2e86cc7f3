// One line per file that a support engineer can act on: which application
// would refuse the file or offer to repair it, and why, from the evidence
// the rules carry; never a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/Findings.h"
#include "package/rules/Rule.h"

namespace zindrel::package::rules {

struct Verdict {
  enum class Kind : std::uint8_t {
    Sound,         // no error, no warning
    Warnings,      // opens; warnings only
    Refuses,       // an application will not open it
    Repair,        // an application opens it only through its repair prompt
    DropsContent,  // an application opens it and leaves something out
    Broken,        // errors in the container, which readers refuse or read apart
    NotAnalysed,   // the file could not be read to its end
  };
  Kind kind = Kind::Sound;
  Application application = Application::Office;
  // The finding that decides it, how many places it stands for, and the
  // part they are in (empty when it concerns none).
  std::string code;
  std::uint64_t count = 0;
  std::string part;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// The verdict on a file from its findings; analysed false when its run did
// not end well (the outcome says why). path's extension names the
// application a rule of every Office package speaks for: Excel for an
// .xlsx, and so on.
Verdict VerdictOf(std::span<const Finding> findings, bool analysed = true, std::string_view path = {});

// "sound", "warnings", "refuses", "repair", "drops", "broken", "not-analysed";
// and back, unset for another name.
std::string_view VerdictKindName(Verdict::Kind kind);
std::optional<Verdict::Kind> VerdictKindNamed(std::string_view name);
// And an application by its name (ApplicationName), unset for another.
std::optional<Application> ApplicationNamed(std::string_view name);

// As a finding-shaped value for the text layer (text::VerdictSentence):
// code "verdict/<kind>", values application, code, count, part, errors,
// warnings.
Finding VerdictFinding(const Verdict& verdict);

}  // namespace zindrel::package::rules
