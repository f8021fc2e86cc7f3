// Reading a command's arguments: the one way every command takes an
// option's value, and its usage errors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/NestedPackages.h"

namespace zindrel::cli {

// Takes "--name VALUE" or "--name=VALUE" at args[i], stepping i over a
// separate value.
enum class Option { Other, Taken, NoValue, BadValue };
inline Option TakeOption(const std::vector<std::string_view>& args, std::size_t& i, std::string_view name,
                         std::string_view& value) {
  const std::string_view a = args[i];
  if (a == name) {
    if (i + 1 == args.size()) return Option::NoValue;
    value = args[++i];
    return Option::Taken;
  }
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return Option::Taken;
  }
  return Option::Other;
}

// "--format text|json", as check, diff, inspect and repair take it: json
// set when taken; the usage error in `error` when its value is missing
// (NoValue) or neither (BadValue).
inline Option TakeTextOrJson(const std::vector<std::string_view>& args, std::size_t& i, std::string_view command,
                             bool& json, std::string& error) {
  std::string_view value;
  const Option option = TakeOption(args, i, "--format", value);
  if (option == Option::NoValue) {
    error = "--format needs a value";
  } else if (option == Option::Taken && value != "text" && value != "json") {
    error = "unknown format '" + std::string(value) + "' (" + std::string(command) + " writes text or json)";
    return Option::BadValue;
  } else if (option == Option::Taken) {
    json = value == "json";
  }
  return option;
}

// "--nested", "--nested-depth N", "--nested-bytes N", as scan and check
// take them: either of the last two implies the first. Other when args[i]
// is none of them; BadValue with the usage error in `error`.
struct NestedOptions {
  bool on = false;
  NestedLimits limits;
};
inline Option TakeNested(const std::vector<std::string_view>& args, std::size_t& i, NestedOptions& nested,
                         std::string& error) {
  if (args[i] == "--nested") {
    nested.on = true;
    return Option::Taken;
  }
  for (const std::string_view name : {std::string_view("--nested-depth"), std::string_view("--nested-bytes")}) {
    std::string_view value;
    const Option option = TakeOption(args, i, name, value);
    if (option == Option::Other) continue;
    std::uint64_t n = 0;
    bool digits = option == Option::Taken && !value.empty() && value.size() <= 18;
    for (const char c : value) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!digits) {
      error = std::string(name) + " needs a number";
      return Option::BadValue;
    }
    nested.on = true;
    if (name == "--nested-depth") {
      nested.limits.depth = static_cast<unsigned>(std::min<std::uint64_t>(n, 64));
    } else {
      nested.limits.totalBytes = n;
    }
    return Option::Taken;
  }
  return Option::Other;
}

// What scan, check and extract share about running over many files:
// folders walked, files analysed side by side, a summary and progress.
struct RunOptions {
  bool recursive = false;  // -r, --recursive
  bool follow = false;     // --follow
  unsigned jobs = 0;       // -j N, --jobs N; 0 until given: every core
  bool summary = false;    // --summary
  bool quiet = false;      // --quiet: no progress line
};
// Takes one of the options above at args[i]: Other when it is none of
// them; BadValue with the usage error in `error`. A command that has no
// summary passes withSummary false, and --summary is then Other.
inline Option TakeRunOption(const std::vector<std::string_view>& args, std::size_t& i, RunOptions& run,
                            std::string& error, bool withSummary = true) {
  const std::string_view a = args[i];
  if (a == "-r" || a == "--recursive") {
    run.recursive = true;
    return Option::Taken;
  }
  if (a == "--follow") {
    run.follow = true;
    return Option::Taken;
  }
  if (a == "--quiet" || a == "-q") {
    run.quiet = true;
    return Option::Taken;
  }
  if (withSummary && a == "--summary") {
    run.summary = true;
    return Option::Taken;
  }
  std::string_view value;
  Option option = Option::Other;
  if (a == "-j") {
    option = i + 1 == args.size() ? Option::NoValue : Option::Taken;
    if (option == Option::Taken) value = args[++i];
  } else if (a.size() > 2 && a.starts_with("-j") && a[2] >= '0' && a[2] <= '9') {
    option = Option::Taken;
    value = a.substr(2);
  } else {
    option = TakeOption(args, i, "--jobs", value);
  }
  if (option == Option::Other) return Option::Other;
  unsigned n = 0;
  bool digits = option == Option::Taken && !value.empty() && value.size() <= 4;
  for (const char c : value) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (!digits || n == 0) {
    error = "--jobs needs a number from 1 to 9999";
    return Option::BadValue;
  }
  run.jobs = n;
  return Option::Taken;
}

// Says what was wrong in one line, and where to read how the command is
// used: a screenful of help buries the one line that matters. 2 is the exit
// status of every usage error.
inline int UsageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "zindrel-cli: %s; see --help\n", message.c_str());
  return 2;
}

}  // namespace zindrel::cli
