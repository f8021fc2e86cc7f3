/*
 * Reads a command's arguments against a table of options that the command fills in first. Each
 * entry carries a function that receives the value and returns an error message, empty when the
 * value is accepted. Parse walks the arguments, looks options up with Find and runs these
 * functions as it goes, so the caller's variables may already be changed when a later argument
 * fails. Read turns the outcome into an exit status or leave to go on. The Add functions at the
 * end register option groups shared by commands; they hold references to the caller's variables,
 * which must outlive the parsing.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zindrel::cli {

namespace {

// Digits only, at most `maxDigits` of them, so that the value cannot
// overflow; nullopt for anything else, the empty value included.
std::optional<std::uint64_t> Number(std::string_view value, std::size_t maxDigits) {
  // Leading zeros count as digits: with a limit of 4, "0007" gives 7 but "00007" is refused. The
  // limit of 18 used below keeps values under 10^18, well within 64 bits.
  if (value.empty() || value.size() > maxDigits) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

Arguments& Arguments::Flag(std::string_view name, std::string_view shortName, std::function<void()> set) {
  // The empty `needs` text is what marks an option as a flag for Find and Parse. The wrapper
  // ignores the value it is given and cannot fail.
  known_.push_back({std::string(name), std::string(shortName), {}, false, [set = std::move(set)](std::string_view) {
                      set();
                      return std::string();
                    }});
  return *this;
}

Arguments& Arguments::Flag(std::string_view name, std::string_view shortName, bool& set) {
  return Flag(name, shortName, [&set] { set = true; });
}

Arguments& Arguments::Value(std::string_view name, std::string_view shortName, std::string_view needs, Take take) {
  // `needs` must not be empty, or the option would be treated as a flag and get no value. It also
  // completes the message "--output needs a file name".
  known_.push_back({std::string(name), std::string(shortName), std::string(needs), false, std::move(take)});
  return *this;
}

Arguments& Arguments::Count(std::string_view name, std::string_view shortName, std::string_view needs, Take take) {
  Value(name, shortName, needs, std::move(take));
  // Value has just appended the entry, so back() is the option being defined.
  known_.back().joinedNumber = !shortName.empty();
  return *this;
}

Arguments& Arguments::Operands(Take take) {
  // There is one handler for operands, and a later call replaces it. If none is set, Parse reports
  // each operand as unexpected.
  operand_ = std::move(take);
  return *this;
}

Arguments& Arguments::Operands(std::vector<std::string>& into) {
  return Operands([&into](std::string_view a) {
    into.emplace_back(a);
    return std::string();
  });
}

Arguments& Arguments::HelpWinsAnywhere() {
  helpWins_ = true;
  return *this;
}

// The option `arg` names, if any; `joined` gets a value written into the
// same argument (--name=VALUE, -j4).
const Arguments::Known* Arguments::Find(std::string_view arg, std::optional<std::string_view>& joined) const {
  joined.reset();
  for (const Known& k : known_) {
    if (arg == k.name || (!k.shortName.empty() && arg == k.shortName)) return &k;
    // A flag matches only when written exactly, so --quiet=1 ends up as an unknown option.
    if (k.needs.empty()) continue;
    if (arg.size() > k.name.size() && arg.starts_with(k.name) && arg[k.name.size()] == '=') {
      // For --jobs=4 the name has 6 characters, arg[6] is '=' and the value is "4". With --output=
      // the value is present but empty, which differs from having none: Parse then does not take
      // the next argument.
      joined = arg.substr(k.name.size() + 1);
      return &k;
    }
    const std::size_t n = k.shortName.size();
    // Only the first character after the short name is checked. -j4 gives "4"; -j4x gives "4x",
    // which the option's own function must refuse.
    if (k.joinedNumber && arg.size() > n && arg.starts_with(k.shortName) && arg[n] >= '0' && arg[n] <= '9') {
      joined = arg.substr(n);
      return &k;
    }
  }
  return nullptr;
}

Arguments::Result Arguments::Parse(const std::vector<std::string_view>& args) const {
  Result result;
  bool help = false;
  bool optionsDone = false;
  // True when reading is to stop here.
  const auto fail = [&](std::string error) {
    // An empty message means the argument was accepted.
    if (error.empty()) return false;
    if (result.error.empty()) result.error = std::move(error);
    // The first error is the one kept. When help wins anywhere, reading goes on after an error, so
    // that a later --help is still found; the functions of later options run as well.
    return !helpWins_;
  };
  // The element at index 0 is skipped and not treated as an option or operand.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // A lone "-" and an empty argument are operands. After "--" everything is, even "--help".
    if (optionsDone || a == "-" || !a.starts_with("-")) {
      const std::string error = operand_ ? operand_(a) : "unexpected argument '" + std::string(a) + "'";
      if (fail(error)) break;
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
      // Otherwise whichever comes first decides, help or an error, because either one ends the
      // loop.
      if (!helpWins_) break;
    } else {
      std::optional<std::string_view> value;
      const Known* k = Find(a, value);
      std::string error;
      if (k == nullptr) {
        error = "unknown option '" + std::string(a) + "'";
      } else if (k->needs.empty() || value) {
        error = k->take(value.value_or(std::string_view()));
      } else if (i + 1 == args.size()) {
        error = std::string(a) + " needs " + k->needs;
      } else {
        // The next argument is consumed whatever it looks like: "--output --quiet" makes "--quiet"
        // the file name.
        error = k->take(args[++i]);
      }
      if (fail(std::move(error))) break;
    }
  }
  if (help) {
    // Help discards an error found on the way, so the user gets the usage text and status 0.
    result = {Outcome::Help, {}};
  } else if (!result.error.empty()) {
    result.outcome = Outcome::UsageError;
  }
  return result;
}

std::optional<int> Arguments::Read(const std::vector<std::string_view>& args, const char* usage, std::FILE* out,
                                   std::FILE* err) const {
  const Result result = Parse(args);
  switch (result.outcome) {
    case Outcome::Run:
      // No value tells the caller to carry on; a number is the status to exit with.
      return std::nullopt;
    case Outcome::Help:
      std::fputs(usage, out);
      return 0;
    case Outcome::UsageError:
      break;
  }
  return UsageError(err, result.error);
}

void AddFormat(Arguments& args, std::vector<std::string_view> names, std::string tail,
               std::function<void(std::string_view)> chosen) {
  // The list is moved into the function, but its elements are views: the text they point to must
  // live as long as `args` is used.
  args.Value("--format", {}, "a value",
             [names = std::move(names), tail = std::move(tail), chosen = std::move(chosen)](std::string_view v) {
               if (std::find(names.begin(), names.end(), v) == names.end()) {
                 return "unknown format '" + std::string(v) + "'" + tail;
               }
               chosen(v);
               return std::string();
             });
}

void AddTextOrJson(Arguments& args, std::string_view command, bool& json) {
  // For a command "scan", --format xml yields "unknown format 'xml' (scan writes text or json)".
  AddFormat(args, {"text", "json"}, " (" + std::string(command) + " writes text or json)",
            [&json](std::string_view v) { json = v == "json"; });
}

void AddOutput(Arguments& args, std::optional<std::string>& output, bool emptyLater) {
  args.Value("--output", "-o", "a file name", [&output, emptyLater](std::string_view v) {
    // With `emptyLater` an empty name is stored like any other, so the caller can still tell it
    // from an option that was not given.
    if (v.empty() && !emptyLater) return std::string("the output file name is empty");
    output = std::string(v);
    return std::string();
  });
}

void AddNested(Arguments& args, NestedOptions& nested) {
  args.Flag("--nested", {}, nested.on);
  args.Value("--nested-depth", {}, "a number", [&nested](std::string_view v) {
    const std::optional<std::uint64_t> n = Number(v, 18);
    if (!n) return std::string("--nested-depth needs a number");
    nested.on = true;
    // The cap is applied while the number still has 64 bits. Narrowed first, 4294967297 would
    // become 1 where unsigned has 32 bits, instead of 64.
    nested.limits.depth = static_cast<unsigned>(std::min<std::uint64_t>(*n, 64));
    return std::string();
  });
  args.Value("--nested-bytes", {}, "a number", [&nested](std::string_view v) {
    const std::optional<std::uint64_t> n = Number(v, 18);
    if (!n) return std::string("--nested-bytes needs a number");
    // Giving a limit turns nested reading on, even without --nested.
    nested.on = true;
    nested.limits.totalBytes = *n;
    return std::string();
  });
}

void AddRunOptions(Arguments& args, RunOptions& run, bool withSummary) {
  args.Flag("--recursive", "-r", run.recursive);
  args.Flag("--follow", {}, run.follow);
  args.Flag("--quiet", "-q", run.quiet);
  if (withSummary) args.Flag("--summary", {}, run.summary);
  args.Count("--jobs", "-j", "a number from 1 to 9999", [&run](std::string_view v) {
    const std::optional<std::uint64_t> n = Number(v, 4);
    // Four digits already bound the number at 9999, so only 0 needs its own test.
    if (!n || *n == 0) return std::string("--jobs needs a number from 1 to 9999");
    run.jobs = static_cast<unsigned>(*n);
    return std::string();
  });
}

}  // namespace zindrel::cli
