// Reading a command's arguments: each command says what its options are
// and what to do with their values, and one loop reads them all, so that
// "--", "--name=VALUE", a missing value, an unknown option and --help mean
// the same thing in every command.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/NestedPackages.h"

namespace zindrel::cli {

class Arguments {
 public:
  // Given a value or an operand: empty when it was taken, else the usage
  // error that stops the command.
  using Take = std::function<std::string(std::string_view)>;

  // --name, or its short name (empty for none): no value; --name=x is
  // unknown.
  Arguments& Flag(std::string_view name, std::string_view shortName, std::function<void()> set);
  Arguments& Flag(std::string_view name, std::string_view shortName, bool& set);
  // --name VALUE, --name=VALUE, or the short name then VALUE: the next
  // argument is the value whatever it looks like. At the end of the line,
  // "<the name as written> needs <needs>", e.g. needs "a file name".
  Arguments& Value(std::string_view name, std::string_view shortName, std::string_view needs, Take take);
  // As Value, and also the short name with a number written against it
  // (-j4), as is usual for a count; -jx stays unknown.
  Arguments& Count(std::string_view name, std::string_view shortName, std::string_view needs, Take take);
  // Each argument that is no option: "-" alone (stdin), anything not
  // beginning with '-', and everything after "--". A command that names
  // none has no operands, and one given is a usage error.
  Arguments& Operands(Take take);
  Arguments& Operands(std::vector<std::string>& into);
  // Reads on after a usage error, keeping the first, so that --help
  // anywhere still answers; by default the first error ends the reading.
  Arguments& HelpWinsAnywhere();

  enum class Outcome { Run, Help, UsageError };
  struct Result {
    Outcome outcome = Outcome::Run;
    std::string error;  // for UsageError
  };
  // args[0] is the command's name; the rest are read in order.
  Result Parse(const std::vector<std::string_view>& args) const;

  // Parse, then answer --help with `usage` on out (status 0) or a usage
  // error on err (status 2); nothing when the command is to run.
  std::optional<int> Read(const std::vector<std::string_view>& args, const char* usage, std::FILE* out,
                          std::FILE* err) const;

 private:
  struct Known {
    std::string name;
    std::string shortName;
    std::string needs;  // empty: takes no value
    bool joinedNumber = false;
    Take take;
  };
  const Known* Find(std::string_view arg, std::optional<std::string_view>& joined) const;

  std::vector<Known> known_;
  Take operand_;
  bool helpWins_ = false;
};

// "--format NAME" with NAME one of `names`: `chosen` is told which. Any
// other is "unknown format 'x'" followed by `tail`, e.g.
// " (check writes text or json)".
void AddFormat(Arguments& args, std::vector<std::string_view> names, std::string tail,
               std::function<void(std::string_view)> chosen);
// "--format text|json", as check, diff, inspect, repair and summary take it.
void AddTextOrJson(Arguments& args, std::string_view command, bool& json);

// "-o FILE", "--output FILE". An empty name is refused there unless
// `emptyLater`: repair says so after reading, as --dry-run needs no file.
void AddOutput(Arguments& args, std::optional<std::string>& output, bool emptyLater = false);

// "--nested", "--nested-depth N", "--nested-bytes N", as scan and check
// take them: either of the last two implies the first.
struct NestedOptions {
  bool on = false;
  NestedLimits limits;
};
void AddNested(Arguments& args, NestedOptions& nested);

// What scan, check and extract share about running over many files:
// folders walked, files analysed side by side, a summary and progress.
struct RunOptions {
  bool recursive = false;  // -r, --recursive
  bool follow = false;     // --follow
  unsigned jobs = 0;       // -j N, --jobs N; 0 until given: every core
  bool summary = false;    // --summary
  bool quiet = false;      // -q, --quiet: no progress line
};
// A command that has no summary passes withSummary false, and --summary
// is then unknown to it.
void AddRunOptions(Arguments& args, RunOptions& run, bool withSummary = true);

// Says what was wrong in one line, and where to read how the command is
// used: a screenful of help buries the one line that matters. 2 is the exit
// status of every usage error.
inline int UsageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "zindrel-cli: %s; see --help\n", message.c_str());
  return 2;
}

}  // namespace zindrel::cli
