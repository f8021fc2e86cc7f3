/*
 * Tests a command-line reader by registering handlers on it, parsing short argument lists and
 * comparing the outcome, the error text and what the handlers stored. Most tests walk a table of
 * cases and build a new reader for each row, so nothing taken in one row reaches the next. The
 * handlers write into variables or a log that the test owns, which therefore have to stay alive
 * while the reader parses. The later tests cover ready-made option groups, and the last one covers
 * the exit status and the text put on each stream.
 */
#include "cli/Arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindrel::cli {
namespace {

using Outcome = Arguments::Outcome;

// Puts "cmd" first, in the place of the command's name. Parse passes over it: Line({}) leaves an
// empty log, not "[cmd];". The views own no text, which is fine for the string literals used here.
std::vector<std::string_view> Line(std::initializer_list<std::string_view> rest) {
  std::vector<std::string_view> args{"cmd"};
  args.insert(args.end(), rest);
  return args;
}

// A command with one flag, one value (refusing "bad"), and operands; every
// call is written into a log, so that a case says what was taken and in
// which order.
struct Logged {
  std::string log;
  Arguments reader;
  // The handlers below capture this, so a Logged has to stay where it was built; handlers in a
  // copy would still write to the log of the first object.
  explicit Logged(bool helpWins = false) {
    reader.Flag("--all", "-a", [this] { log += "all;"; });
    // "a value" is the wording for a missing value, as in "--x needs a value". An empty string
    // from the handler means the value was accepted, and other text becomes the error.
    reader.Value("--x", "-x", "a value", [this](std::string_view v) {
      // Refuses before touching the log, so a refused value leaves no trace there.
      if (v == "bad") return std::string("bad x");
      log += "x=" + std::string(v) + ";";
      return std::string();
    });
    reader.Operands([this](std::string_view v) {
      log += "[" + std::string(v) + "];";
      return std::string();
    });
    if (helpWins) reader.HelpWinsAnywhere();
  }
};

struct Case {
  std::vector<std::string_view> args;
  Outcome outcome;
  std::string error;
  // Holds what the handlers took before the reading ended, also when it ended in an error or in
  // help.
  std::string log;
  bool helpWins = false;  // read as extract reads: on past a mistake
};

TEST(Arguments, ReadsOptionsValuesAndOperandsAlike) {
  // With helpWins, {"--x", "bad", "a", "-h"} goes like this: "bad" is refused, reading goes on,
  // "a" is logged as "[a];", and -h turns the outcome into Help with an empty error. Without it,
  // the reading would stop at "bad" with an empty log.
  const Case cases[] = {
      {Line({"--x=v"}), Outcome::Run, "", "x=v;"},
      {Line({"--x", "v"}), Outcome::Run, "", "x=v;"},
      {Line({"-x", "v"}), Outcome::Run, "", "x=v;"},
      {Line({"--x="}), Outcome::Run, "", "x=;"},                 // the empty value is the taker's to judge
      {Line({"--x=a=b"}), Outcome::Run, "", "x=a=b;"},           // only the first '=' splits
      {Line({"--x", "--all"}), Outcome::Run, "", "x=--all;"},    // the next argument is the value, whatever it is
      {Line({"--x", "--help"}), Outcome::Run, "", "x=--help;"},
      {Line({"--x", "1", "--x", "2", "-a", "--all"}), Outcome::Run, "", "x=1;x=2;all;all;"},
      {Line({"f", "--", "-a", "--help", "--"}), Outcome::Run, "", "[f];[-a];[--help];[--];"},
      {Line({"-", "--all"}), Outcome::Run, "", "[-];all;"},      // stdin
      {Line({"--all", "a", "-a", "b"}), Outcome::Run, "", "all;[a];all;[b];"},
      {Line({}), Outcome::Run, "", ""},
      {Line({"--"}), Outcome::Run, "", ""},
      {Line({"--x"}), Outcome::UsageError, "--x needs a value", ""},
      {Line({"a", "-x"}), Outcome::UsageError, "-x needs a value", "[a];"},
      {Line({"--bogus", "a"}), Outcome::UsageError, "unknown option '--bogus'", ""},
      {Line({"--all=1"}), Outcome::UsageError, "unknown option '--all=1'", ""},  // a flag takes no value
      {Line({"--al"}), Outcome::UsageError, "unknown option '--al'", ""},
      {Line({"-xv"}), Outcome::UsageError, "unknown option '-xv'", ""},
      {Line({"--x", "bad", "--x", "good"}), Outcome::UsageError, "bad x", ""},  // the first error ends the reading
      {Line({"--bogus", "--help"}), Outcome::UsageError, "unknown option '--bogus'", ""},
      {Line({"--help", "--bogus"}), Outcome::Help, "", ""},
      {Line({"-a", "-h", "-a"}), Outcome::Help, "", "all;"},
      {Line({"--bogus", "--help"}), Outcome::Help, "", "", true},
      {Line({"--x", "bad", "a", "-h"}), Outcome::Help, "", "[a];", true},
      {Line({"--x", "bad", "--y", "--x"}), Outcome::UsageError, "bad x", "", true},  // the first error is said
      {Line({"--x", "bad", "--x", "v"}), Outcome::UsageError, "bad x", "x=v;", true},
      {Line({"--", "--help"}), Outcome::Run, "", "[--help];", true},
  };
  for (const Case& c : cases) {
    // The suffix tells apart the two rows that share the arguments "--bogus --help" and differ
    // only in helpWins.
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.helpWins ? " help wins" : ""));
    Logged cmd(c.helpWins);
    const Arguments::Result r = cmd.reader.Parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(cmd.log, c.log);
  }
}

TEST(Arguments, AnOperandsErrorStopsLikeAnOptionsAndNoneAreExpectedUnlessNamed) {
  std::string only;
  Arguments one;
  // The first operand fills the string, so the second finds it taken and is refused. For "a", "b",
  // "--bogus" the error is about "b", and the unknown option after it is not the one reported.
  one.Operands([&only](std::string_view v) {
    if (!only.empty()) return std::string("takes one file");
    only = v;
    return std::string();
  });
  const Arguments::Result r = one.Parse(Line({"a", "b", "--bogus"}));
  EXPECT_EQ(r.outcome, Outcome::UsageError);
  EXPECT_EQ(r.error, "takes one file");
  EXPECT_EQ(only, "a");

  // No operand handler is registered here, so the first operand is itself an error.
  Arguments none;
  EXPECT_EQ(none.Parse(Line({"a"})).error, "unexpected argument 'a'");
}

TEST(Arguments, RunOptions) {
  struct RunCase {
    std::vector<std::string_view> args;
    std::string error;
    RunOptions want;
  };
  // The expected options are filled by position, with jobs third and 0 when it is not given. A
  // missing number is reported under the spelling used ("-j"), but a refused one under "--jobs". A
  // digit right after -j makes it a joined value, so "-j4x" is a bad number while "-jx" is an
  // unknown option. When repeated, the last one counts: "--jobs 3 -j7" gives 7.
  const RunCase cases[] = {
      {Line({"-r", "--follow", "-q", "--summary"}), "", {true, true, 0, true, true}},
      {Line({"--recursive", "--quiet"}), "", {true, false, 0, false, true}},
      {Line({"-j4"}), "", {false, false, 4, false, false}},
      {Line({"-j", "12"}), "", {false, false, 12, false, false}},
      {Line({"--jobs=9999"}), "", {false, false, 9999, false, false}},
      {Line({"--jobs", "3", "-j7"}), "", {false, false, 7, false, false}},
      {Line({"-j"}), "-j needs a number from 1 to 9999", {}},
      {Line({"--jobs"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"-j", "0"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"-j0"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"--jobs=10000"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"--jobs="}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"-j", "x"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"-j4x"}), "--jobs needs a number from 1 to 9999", {}},
      {Line({"-jx"}), "unknown option '-jx'", {}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunOptions run;
    Arguments reader;
    AddRunOptions(reader, run);
    EXPECT_EQ(reader.Parse(c.args).error, c.error);
    // Rows that fail give no meaningful options to expect, so only their error is compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(run.recursive, c.want.recursive);
    EXPECT_EQ(run.follow, c.want.follow);
    EXPECT_EQ(run.jobs, c.want.jobs);
    EXPECT_EQ(run.summary, c.want.summary);
    EXPECT_EQ(run.quiet, c.want.quiet);
  }
  RunOptions run;
  Arguments noSummary;
  // Passing false leaves --summary unregistered, so it is refused like any unknown option.
  AddRunOptions(noSummary, run, false);
  EXPECT_EQ(noSummary.Parse(Line({"--summary"})).error, "unknown option '--summary'");
}

TEST(Arguments, NestedOptions) {
  struct NestedCase {
    std::vector<std::string_view> args;
    std::string error;
    bool on;
    unsigned depth;
    std::uint64_t bytes;
  };
  // Expected values come from the default limits, so the rows still hold if those defaults change.
  const NestedLimits d;
  // Giving either limit also turns nesting on. Too great a depth is lowered to 64 without an
  // error, but too long a byte count is refused: eighteen nines pass and nineteen do not, although
  // nineteen would still fit in 64 bits.
  const NestedCase cases[] = {
      {Line({}), "", false, d.depth, d.totalBytes},
      {Line({"--nested"}), "", true, d.depth, d.totalBytes},
      {Line({"--nested-depth", "5"}), "", true, 5, d.totalBytes},
      {Line({"--nested-depth=1000"}), "", true, 64, d.totalBytes},  // deeper than any real file goes
      {Line({"--nested-bytes=0"}), "", true, d.depth, 0},
      {Line({"--nested-bytes", "999999999999999999"}), "", true, d.depth, 999999999999999999ull},
      {Line({"--nested-bytes", "9999999999999999999"}), "--nested-bytes needs a number", false, 0, 0},
      {Line({"--nested-depth"}), "--nested-depth needs a number", false, 0, 0},
      {Line({"--nested-depth", "x"}), "--nested-depth needs a number", false, 0, 0},
      {Line({"--nested-bytes", "-1"}), "--nested-bytes needs a number", false, 0, 0},
      {Line({"--nested=1"}), "unknown option '--nested=1'", false, 0, 0},
  };
  for (const NestedCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    NestedOptions nested;
    Arguments reader;
    AddNested(reader, nested);
    EXPECT_EQ(reader.Parse(c.args).error, c.error);
    // The zeros in failing rows are fillers that are not compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(nested.on, c.on);
    EXPECT_EQ(nested.limits.depth, c.depth);
    EXPECT_EQ(nested.limits.totalBytes, c.bytes);
  }
}

TEST(Arguments, FormatAndOutput) {
  struct Shared {
    std::vector<std::string_view> args;
    std::string error;
    bool json;
    std::optional<std::string> output;
  };
  // A missing value and an empty one get different errors: "-o" alone needs a file name, while
  // "-o" with "" has an empty one. Repeated options overwrite, so json followed by text ends with
  // json false.
  const Shared cases[] = {
      {Line({"--format", "json"}), "", true, {}},
      {Line({"--format=json", "--format=text"}), "", false, {}},
      {Line({"--format"}), "--format needs a value", false, {}},
      {Line({"--format", "csv"}), "unknown format 'csv' (cmd writes text or json)", false, {}},
      {Line({"--format="}), "unknown format '' (cmd writes text or json)", false, {}},
      {Line({"-o", "a.zip"}), "", false, "a.zip"},
      {Line({"--output=b.zip", "-o", "c.zip"}), "", false, "c.zip"},
      {Line({"-o"}), "-o needs a file name", false, {}},
      {Line({"--output"}), "--output needs a file name", false, {}},
      {Line({"-o", ""}), "the output file name is empty", false, {}},
      {Line({"--output="}), "the output file name is empty", false, {}},
  };
  for (const Shared& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    bool json = false;
    std::optional<std::string> output;
    Arguments reader;
    AddTextOrJson(reader, "cmd", json);
    AddOutput(reader, output);
    EXPECT_EQ(reader.Parse(c.args).error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(output, c.output);
  }

  std::optional<std::string> later;
  Arguments repair;
  // With true as the last argument an empty name is accepted. It is stored as an empty string,
  // which differs from an output that was never given.
  AddOutput(repair, later, true);
  EXPECT_EQ(repair.Parse(Line({"-o", ""})).outcome, Outcome::Run);
  EXPECT_EQ(later, "");

  // Without a tail, as scan says it: its formats are too many to list.
  std::string chosen;
  Arguments scan;
  AddFormat(scan, {"text", "xlsx"}, {}, [&chosen](std::string_view v) { chosen = v; });
  EXPECT_EQ(scan.Parse(Line({"--format", "xml"})).error, "unknown format 'xml'");
  // The same reader parses again after a failure, and the earlier error does not carry over.
  EXPECT_EQ(scan.Parse(Line({"--format", "xlsx"})).error, "");
  EXPECT_EQ(chosen, "xlsx");
}

// What was written to `f`, which is closed.
std::string Written(std::FILE* f) {
  std::string text;
  // The position stands after the last write, and a stream open for both needs repositioning
  // before it switches from writing to reading.
  std::rewind(f);
  // An int keeps EOF distinct from every byte value, which a char could not do.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  // Closing also removes the temporary file, so the caller must not use f afterwards.
  std::fclose(f);
  return text;
}

TEST(Arguments, ReadAnswersHelpAndUsageErrorsOnTheirStreams) {
  struct ReadCase {
    std::vector<std::string_view> args;
    // No status means the command should go on and run; otherwise it is the exit status, 0 after
    // help and 2 after a usage error.
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  // Help goes to out exactly as passed in. An error goes to err with the program's name before it
  // and a hint at --help after it, and the other stream stays empty.
  const ReadCase cases[] = {
      {Line({"a"}), std::nullopt, "", ""},
      {Line({"-h"}), 0, "usage: cmd\n", ""},
      {Line({"--x"}), 2, "", "zindrel-cli: --x needs a value; see --help\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Logged cmd;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // ASSERT ends the test here, since a null stream could be neither written nor read back below.
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(cmd.reader.Read(c.args, "usage: cmd\n", out, err), c.status);
    EXPECT_EQ(Written(out), c.out);
    EXPECT_EQ(Written(err), c.err);
  }
}

}  // namespace
}  // namespace zindrel::cli
