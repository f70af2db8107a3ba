// The bad-input matrix: every program on each of its input files spoiled in
// each way, run as a real process. Each case must end within a time limit,
// end as decided (a clean run, or a non-zero status with a last line that
// names the spoiled file), print no sanitizer report, and leave every file
// of its folder but the program's own outputs as it was; an existing pellor
// table is never touched, and a run that fails leaves the earlier outputs of
// the other programs whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ct::test::binDir;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

constexpr int kTimeLimitSeconds = 20;

// ---------------------------------------------------------------------------
// Fixtures: one small consistent network whose points fall inside a 6 x 6
// flow-direction grid, and a pair of 4 x 4 slope and area grids.
//
// Links 1 and 2 (points 0-2 and 3-5) join at the start of outlet link 0
// (points 6-8). Links 3-5 are isolated one-point links, so that the link
// count stays above what the walk of kelvane and dorvish needs when the last
// record is lost; point 10 is used by no link, for the same reason.

const std::vector<std::string> kLinkLines = {
    "0 6 8 -1 1 2 2", "1 0 2 0 0 0 1", "2 3 5 0 0 0 1", "3 9 9 -1 0 0 1", "4 9 9 -1 0 0 1", "5 9 9 -1 0 0 1",
};
const std::vector<std::string> kPointLines = {
    "1.5 4.5 30 40 100", "1.5 3.5 20 30 200", "2.5 2.5 10 20 300", "3.5 4.5 30 40 100",
    "3.5 3.5 20 30 200", "2.5 2.5 10 20 300", "2.5 2.5 10 20 700", "2.5 1.5 5 10 800",
    "2.5 1.2 0 5 900",   "4.5 4.5 0 0 10",    "0.5 0.5 0 0 1",
};

std::vector<std::string> gridLines(int ncols, int nrows, const std::function<std::string(int, int)>& cell) {
  std::vector<std::string> lines = {"ncols " + std::to_string(ncols), "nrows " + std::to_string(nrows),
                                    "xllcorner 0",   "yllcorner 0", "cellsize 1", "NODATA_value -9999"};
  for (int r = 0; r < nrows; ++r) {
    std::string row;
    for (int c = 0; c < ncols; ++c) {
      if (c) row += ' ';
      row += cell(c, r);
    }
    lines.push_back(row);
  }
  return lines;
}

// Everything drains south.
std::vector<std::string> flowGrid(int n) {
  return gridLines(n, n, [](int, int) { return std::string("7"); });
}
std::vector<std::string> areaGrid(int ncols, int nrows) {
  return gridLines(ncols, nrows, [](int c, int r) { return std::to_string(1 + c + 4 * r); });
}
std::vector<std::string> slopeGrid(int ncols, int nrows) {
  return gridLines(ncols, nrows, [](int c, int r) { return "0." + std::to_string(1 + c + r); });
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string s;
  for (const auto& l : lines) s += l + eol;
  return s;
}

enum class Kind { Links, Points, Grid };

// ---------------------------------------------------------------------------
// The programs and their files.

struct Input {
  std::string file;  // name in the run's folder
  Kind kind;
  std::vector<std::string> lines;  // intact content
  std::vector<std::string> names;  // texts of which the last line must hold one when this file is refused
};

struct Program {
  std::string label;  // case name: the program, and "existing" for a pellor run onto an existing table
  std::string name;
  std::vector<std::string> args;
  std::vector<Input> inputs;
  std::vector<std::string> outputs;
  bool existingOutput = false;  // the output exists before the run and must stay untouched
};

Input linkInput(const char* also = nullptr) {
  Input in{"demtree.dat", Kind::Links, kLinkLines, {"demtree.dat"}};
  if (also) in.names.push_back(also);
  return in;
}
Input pointInput(const char* also = nullptr) {
  Input in{"demcoord.dat", Kind::Points, kPointLines, {"demcoord.dat"}};
  if (also) in.names.push_back(also);
  return in;
}

const std::vector<Program>& programs() {
  static const std::vector<Program> list = [] {
    std::vector<Program> p;
    for (const auto& [name, out] : std::vector<std::pair<std::string, std::string>>{
             {"pellor", "demli.dat"}, {"quonder", "demst.dat"}, {"kelvane", "demli.e00"}, {"dorvish", "demst.e00"}})
      p.push_back({name, name, {"dem"}, {linkInput(), pointInput()}, {out}});
    p.push_back({"pellor_existing", "pellor", {"dem"}, {linkInput(), pointInput()}, {"demli.dat"}, true});
    // The network file messages are the fixed texts of the program.
    p.push_back({"wenlode",
                 "wenlode",
                 {"dem", "1"},
                 {linkInput("Unable to open treefile"), pointInput("Unable to open coordfile"),
                  Input{"demp", Kind::Grid, flowGrid(6), {"demp"}}},
                 {"demw"}});
    p.push_back({"tamrick",
                 "tamrick",
                 {"dem"},
                 {Input{"demslp", Kind::Grid, slopeGrid(4, 4), {"demslp"}},
                  Input{"demsca", Kind::Grid, areaGrid(4, 4), {"demsca"}}},
                 {"demsaraw.dat", "demsa.dat"}});
    return p;
  }();
  return list;
}

// ---------------------------------------------------------------------------
// The spoils.

enum class Outcome {
  NotApplicable,
  Ok,      // status 0
  Error,   // non-zero status; the last line names the spoiled file
  Either,  // left to the implementer: either of the two above
};

struct Spoiled {
  bool remove = false;
  bool unreadable = false;
  std::string content;
  bool directory = false;  // a folder of the file's name
  std::string linkTo;      // a symbolic link of the file's name to this path
};

using SpoilFn = std::function<Spoiled(const Input&)>;

// Expected outcome per kind of file and program family.
struct Expect {
  Outcome networkLinks, networkPoints, wenlodeLinks, wenlodePoints, wenlodeGrid, tamrickGrid;
};

struct Spoil {
  Spoil(std::string n, SpoilFn f, Expect e, bool walk = false, std::string m = "")
      : name(std::move(n)), apply(std::move(f)), expect(e), byWalk(walk), message(std::move(m)) {}
  std::string name;
  SpoilFn apply;
  Expect expect;
  // Found by the walk, not the loader: pellor has created its table by then,
  // so an existing one stops the run first.
  bool byWalk;
  // A fixed message that stands for the file name.
  std::string message;
};

constexpr Outcome N_A = Outcome::NotApplicable, OK = Outcome::Ok, ERR = Outcome::Error, ANY = Outcome::Either;

// Spoiled files of each kind (each field set on its own, which keeps
// -Wmissing-field-initializers quiet).
Spoiled text(std::string s) {
  Spoiled sp;
  sp.content = std::move(s);
  return sp;
}
Spoiled unreadable(std::string s) {
  Spoiled sp = text(std::move(s));
  sp.unreadable = true;
  return sp;
}
Spoiled removed() {
  Spoiled sp;
  sp.remove = true;
  return sp;
}
Spoiled folder() { Spoiled sp; sp.directory = true; return sp; }
Spoiled linkTo(std::string target) {
  Spoiled sp;
  sp.linkTo = std::move(target);
  return sp;
}

std::string withLine(const Input& in, size_t line, const std::string& text) {
  std::vector<std::string> lines = in.lines;
  lines.at(line) = text;
  return joinLines(lines);
}

// Replaces token `token` of line `line` (both counted from 0).
std::vector<std::string> replaceToken(std::vector<std::string> lines, size_t line, size_t token,
                                      const std::string& with) {
  std::istringstream in(lines.at(line));
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  tokens.at(token) = with;
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) joined += ' ';
    joined += tokens[i];
  }
  lines[line] = joined;
  return lines;
}

constexpr size_t kHeaderLines = 6;

size_t firstDataLine(const Input& in) { return in.kind == Kind::Grid ? kHeaderLines : 0; }

std::vector<std::string> withoutKeyword(const Input& in, const std::string& keyword) {
  std::vector<std::string> out;
  for (const auto& l : in.lines)
    if (l.rfind(keyword + " ", 0) != 0) out.push_back(l);
  return out;
}

std::string randomBytes() {
  std::mt19937 rng(20261221);
  std::string s(4096, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

const std::vector<Spoil>& spoils() {
  static const std::vector<Spoil> list = [] {
    std::vector<Spoil> s;
    // The intact inputs: the fixture itself runs clean.
    s.push_back({"intact", [](const Input& in) { return text(joinLines(in.lines)); }, {OK, OK, OK, OK, OK, OK}});
    s.push_back({"missing", [](const Input&) { return removed(); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    // An empty network file is an all-zero table for the fixed-capacity
    // loader; wenlode has no outlet link without a record, and no point
    // for its links without the coordinates; an empty grid has no header.
    s.push_back({"empty", [](const Input&) { return text(""); }, {OK, OK, ERR, ANY, ERR, ERR}});
    s.push_back({"unreadable",
                 [](const Input& in) { return unreadable(joinLines(in.lines)); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    // Names that open but cannot be read: a folder, and a file whose first
    // read fails (the run's own /proc/self/mem at address 0).
    s.push_back({"directory", [](const Input&) { return folder(); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    s.push_back({"read_fails", [](const Input&) { return linkTo("/proc/self/mem"); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    // A device that reads without end, and a file of NUL bytes longer than
    // the readers' blocks: refused at once, in bounded memory.
    s.push_back({"dev_zero", [](const Input&) { return linkTo("/dev/zero"); }, {ERR, ERR, ERR, ERR, ERR, ERR}});
    s.push_back({"nul_bytes", [](const Input&) { return text(std::string(size_t{3} << 20, '\0')); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    // The last record cut after one of its separators, without a line end:
    // not counted by the network loaders (and the record is one no link
    // needs); a grid loses its last values.
    s.push_back({"cut_mid_record",
                 [](const Input& in) {
                   std::string c = joinLines(in.lines);
                   c.pop_back();
                   const size_t lastLine = c.rfind('\n') + 1;
                   c.resize(c.find(' ', c.find(' ', lastLine) + 1) + 1);
                   return text(c);
                 },
                 {OK, OK, OK, OK, ERR, ERR}});
    s.push_back({"letter",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, firstDataLine(in) + 1, 1, "x5"))); },
                 {ERR, ERR, ERR, ERR, ERR, ERR}});
    // An integer beyond 32 bits in the integer files and the 16-bit grid; in
    // the real files, a real beyond the 32-bit range.
    s.push_back({"beyond_32_bits",
                 [](const Input& in) {
                   const bool integers = in.kind == Kind::Links || in.file == "demp";
                   return text(joinLines(
                       replaceToken(in.lines, firstDataLine(in) + 1, 1, integers ? "99999999999" : "1e39")));
                 },
                 {ERR, ANY, ERR, ANY, ERR, ANY}});
    s.push_back({"negative_point_number",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 1, 1, "-3"))); },
                 {ERR, N_A, ERR, N_A, N_A, N_A},
                 true});
    // upstreamLink2 negative while upstreamLink1 is positive.
    s.push_back({"negative_link_number",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 0, 5, "-2"))); },
                 {ERR, N_A, ERR, N_A, N_A, N_A},
                 true});
    s.push_back({"link_beyond_table",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 0, 5, "60000"))); },
                 {ERR, N_A, ERR, N_A, N_A, N_A},
                 true});
    s.push_back({"point_beyond_table",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 1, 2, "600000"))); },
                 {ERR, N_A, ERR, N_A, N_A, N_A},
                 true});
    // Inside the fixed tables but past the records read: all-zero rows for
    // the fixed-capacity loader; outside wenlode's tables, sized by the file.
    s.push_back({"link_beyond_records",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 0, 5, "10"))); },
                 {OK, N_A, ERR, N_A, N_A, N_A}});
    s.push_back({"point_beyond_records",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, 1, 2, "100"))); },
                 {OK, N_A, ERR, N_A, N_A, N_A}});
    // Link 1 names link 2 (already an upstream link of 0) and link 3 as its
    // upstream links: link 2 is reached twice.
    s.push_back({"cyclic_upstream",
                 [](const Input& in) {
                   return text(joinLines(replaceToken(replaceToken(in.lines, 1, 4, "2"), 1, 5, "3")));
                 },
                 {ERR, N_A, ERR, N_A, N_A, N_A},
                 true});
    // "nan" and "inf" read as reals by the real formats; no integer.
    s.push_back({"nan_and_infinity",
                 [](const Input& in) {
                   const size_t d = firstDataLine(in);
                   return text(joinLines(replaceToken(replaceToken(in.lines, d + 1, 0, "nan"), d + 2, 1, "inf")));
                 },
                 {ERR, ANY, ERR, ANY, ERR, ANY}});
    s.push_back({"crlf", [](const Input& in) { return text(joinLines(in.lines, "\r\n")); }, {OK, OK, OK, OK, OK, OK}});
    // wenlode neither counts nor reads a last line without a line end; it
    // holds a record no link needs.
    s.push_back({"no_final_line_end",
                 [](const Input& in) {
                   std::string c = joinLines(in.lines);
                   c.pop_back();
                   return text(c);
                 },
                 {OK, OK, OK, OK, OK, OK}});
    // The first record (the first data line of a grid) followed by blanks up
    // to 100000 characters. wenlode counts its lines with readline, whose
    // 4095-character lines make the count its own choice.
    s.push_back({"line_of_100000",
                 [](const Input& in) {
                   std::vector<std::string> lines = in.lines;
                   std::string& l = lines[firstDataLine(in)];
                   l.resize(100000, ' ');
                   return text(joinLines(lines));
                 },
                 {OK, OK, ANY, ANY, OK, OK}});
    s.push_back({"random_bytes", [](const Input&) { return text(randomBytes()); }, {ERR, ERR, ERR, ERR, ERR, ERR}});
    // Grids only: each header keyword left out in turn (nodata_value is not
    // needed), fewer values than the header promises, another size.
    for (const char* keyword : {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize"})
      s.push_back({std::string("grid_without_") + keyword,
                   [keyword](const Input& in) { return text(joinLines(withoutKeyword(in, keyword))); },
                   {N_A, N_A, N_A, N_A, ERR, ERR}});
    s.push_back({"grid_without_nodata_value",
                 [](const Input& in) { return text(joinLines(withoutKeyword(in, "NODATA_value"))); },
                 {N_A, N_A, N_A, N_A, OK, OK}});
    // One value more than ncols x nrows, also after a blank line.
    s.push_back({"grid_values_extra",
                 [](const Input& in) { return text(joinLines(in.lines) + "\n7\n"); },
                 {N_A, N_A, N_A, N_A, ERR, ERR}});
    s.push_back({"grid_blanks_after_values",
                 [](const Input& in) { return text(joinLines(in.lines) + " \n\n\t\n"); },
                 {N_A, N_A, N_A, N_A, OK, OK}});
    // "ncols 4.5" is no count; "ncols 6.0" is the count written as a real.
    s.push_back({"grid_ncols_fraction",
                 [](const Input& in) { return text(withLine(in, 0, in.lines[0] + ".5")); },
                 {N_A, N_A, N_A, N_A, ERR, ERR}});
    s.push_back({"grid_ncols_real",
                 [](const Input& in) { return text(withLine(in, 0, in.lines[0] + ".0")); },
                 {N_A, N_A, N_A, N_A, OK, OK}});
    // A first row beginning with "nan" is data: no 16-bit integer, a float
    // slope or area that is left to the program.
    s.push_back({"grid_first_row_nan",
                 [](const Input& in) { return text(joinLines(replaceToken(in.lines, kHeaderLines, 0, "nan"))); },
                 {N_A, N_A, N_A, N_A, ERR, ANY}});
    // 2000000000 x 1 cells promised by a file of a few hundred bytes.
    s.push_back({"grid_promises_too_much",
                 [](const Input& in) {
                   std::vector<std::string> lines = in.lines;
                   lines[0] = "ncols 2000000000";
                   lines[1] = "nrows 1";
                   return text(joinLines(lines));
                 },
                 {N_A, N_A, N_A, N_A, ERR, ERR}});
    s.push_back({"grid_values_short",
                 [](const Input& in) {
                   std::vector<std::string> lines = in.lines;
                   lines.pop_back();
                   return text(joinLines(lines));
                 },
                 {N_A, N_A, N_A, N_A, ERR, ERR}});
    // tamrick: the slope grid 3 x 4 against the 4 x 4 area grid
    // ("Incompatible grid sizes", no table). wenlode: a 3 x 3 flow grid
    // leaves points outside it, which is reported and the run goes on.
    s.push_back({"grid_other_size",
                 [](const Input& in) {
                   if (in.file == "demp") return text(joinLines(flowGrid(3)));
                   if (in.file == "demslp") return text(joinLines(slopeGrid(3, 4)));
                   return Spoiled{};
                 },
                 {N_A, N_A, N_A, N_A, OK, ERR},
                 false,
                 "Incompatible grid sizes"});
    return s;
  }();
  return list;
}

Outcome expected(const Program& p, const Input& in, const Spoil& s) {
  const Expect& e = s.expect;
  if (p.name == "wenlode") return in.kind == Kind::Links ? e.wenlodeLinks : in.kind == Kind::Points ? e.wenlodePoints : e.wenlodeGrid;
  if (p.name == "tamrick") {
    // Only the slope grid is given another size.
    if (s.name == "grid_other_size" && in.file != "demslp") return N_A;
    return e.tamrickGrid;
  }
  return in.kind == Kind::Links ? e.networkLinks : in.kind == Kind::Points ? e.networkPoints : N_A;
}

// ---------------------------------------------------------------------------
// Running a program with a time limit, its console in a file outside the
// folder under test.

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  bool timedOut = false;
  std::string output;
};

// A limit of the address space (in KiB, as ulimit -v takes it) is set by a
// shell that then becomes the program.
RunResult runBounded(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     long limitKiB = 0) {
  TempDir io;
  const std::string outPath = io / "console";
  // Absolute, as the child starts in another folder.
  const std::string programPath = fs::absolute(binDir() + "/" + program).string();
  const std::string shell = "/bin/sh", script = "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\" \"$@\"",
                    dashC = "-c";
  const std::string& path = limitKiB > 0 ? shell : programPath;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  if (limitKiB > 0) argv.insert(argv.end(), {const_cast<char*>(dashC.c_str()), const_cast<char*>(script.c_str()),
                                             const_cast<char*>(programPath.c_str())});
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  RunResult r;
  const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.output = "cannot start " + programPath;
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
  int st = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.output = readFile(outPath);
  return r;
}

// Every regular file of a folder with its content and permission bits.
using Snapshot = std::map<std::string, std::pair<unsigned, std::string>>;

Snapshot snapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      s[rel] = {0, "(link to " + fs::read_symlink(e.path()).string() + ")"};
      continue;
    }
    if (!e.is_regular_file()) {
      s[rel] = {0, "(not a regular file)"};
      continue;
    }
    const unsigned mode = static_cast<unsigned>(e.status().permissions());
    std::string content;
    // An unreadable input is compared by its bits only.
    if (access(e.path().c_str(), R_OK) == 0) content = readFile(e.path().string());
    s[rel] = {mode, content};
  }
  return s;
}

std::string lastLine(const std::string& out) {
  size_t end = out.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = out.rfind('\n', end);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool namesOneOf(const std::string& line, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (line.find(n) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The cases.

struct Case {
  size_t program, input, spoil;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (size_t p = 0; p < programs().size(); ++p)
    for (size_t i = 0; i < programs()[p].inputs.size(); ++i)
      for (size_t s = 0; s < spoils().size(); ++s) {
        // The intact inputs are one case per program, not per input.
        if (spoils()[s].name == "intact" && i > 0) continue;
        if (expected(programs()[p], programs()[p].inputs[i], spoils()[s]) != N_A) cases.push_back({p, i, s});
      }
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const Program& p = programs()[info.param.program];
  const Spoil& s = spoils()[info.param.spoil];
  if (s.name == "intact") return p.label + "_intact";
  std::string file = p.inputs[info.param.input].file;
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return p.label + "_" + file + "_" + s.name;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << programs()[c.program].label << " / " << programs()[c.program].inputs[c.input].file << " / "
      << spoils()[c.spoil].name;
}

class BadInput : public testing::TestWithParam<Case> {};

TEST_P(BadInput, EndsAsDecidedAndTouchesOnlyItsOutputs) {
  const Program& prog = programs()[GetParam().program];
  const Input& target = prog.inputs[GetParam().input];
  const Spoil& spoil = spoils()[GetParam().spoil];
  if (!fs::exists(binDir() + "/" + prog.name)) GTEST_SKIP() << prog.name << " is not built yet";

  TempDir dir;
  for (const Input& in : prog.inputs) {
    if (&in != &target) {
      writeFile(dir / in.file, joinLines(in.lines));
      continue;
    }
    const Spoiled sp = spoil.apply(in);
    if (sp.remove) continue;
    if (sp.directory) {
      fs::create_directory(dir / in.file);
      continue;
    }
    if (!sp.linkTo.empty()) {
      fs::create_symlink(sp.linkTo, dir / in.file);
      continue;
    }
    writeFile(dir / in.file, sp.content);
    if (sp.unreadable) {
      chmod((dir / in.file).c_str(), 0);
      // Permission bits do not stop the superuser's reads.
      if (access((dir / in.file).c_str(), R_OK) == 0) GTEST_SKIP() << "running as root: permissions do not bite";
    }
  }
  writeFile(dir / "bystander.txt", "not an input\n");
  if (prog.existingOutput) writeFile(dir / prog.outputs[0], "an existing table\n");
  // pellor never replaces; the others find a result of an earlier run.
  const std::string earlier = "an earlier result\n";
  const bool replaces = prog.name != "pellor";
  if (replaces)
    for (const auto& out : prog.outputs) writeFile(dir / out, earlier);

  const Snapshot before = snapshot(dir.path());
  const RunResult run = runBounded(prog.name, prog.args, dir.path());
  const Snapshot after = snapshot(dir.path());
  ASSERT_NE(run.status, -1) << run.output;

  SCOPED_TRACE(prog.label + " on " + target.file + " (" + spoil.name + "), console:\n" + run.output);
  ASSERT_FALSE(run.timedOut) << "still running after " << kTimeLimitSeconds << " s";
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
    EXPECT_EQ(run.output.find(report), std::string::npos) << "sanitizer report";
  EXPECT_LT(run.status, 128) << "ended by a signal";

  Outcome want = expected(prog, target, spoil);
  std::vector<std::string> names = target.names;
  if (!spoil.message.empty()) names.push_back(spoil.message);
  // The existing table stops every run that gets past loading.
  if (prog.existingOutput && (want == Outcome::Ok || spoil.byWalk)) names = {prog.outputs[0]};
  if (prog.existingOutput && want == Outcome::Either) names.insert(names.end(), {prog.outputs[0], "demtree.dat"});
  if (prog.existingOutput) want = Outcome::Error;
  const std::string last = lastLine(run.output);
  // References into the tables are refused naming the link file.
  std::vector<std::string> either = names;
  either.push_back("demtree.dat");
  switch (want) {
    case Outcome::Ok:
      EXPECT_EQ(run.status, 0);
      break;
    case Outcome::Error:
      EXPECT_NE(run.status, 0);
      EXPECT_TRUE(namesOneOf(last, names)) << "last line does not name the file: " << last;
      break;
    case Outcome::Either:
      if (run.status != 0) {
        EXPECT_TRUE(namesOneOf(last, either)) << "last line does not name the file: " << last;
      }
      break;
    case Outcome::NotApplicable:
      break;
  }

  // Only the program's own outputs may appear or change; nothing may vanish.
  const std::set<std::string> own(prog.existingOutput ? std::set<std::string>{}
                                                      : std::set<std::string>(prog.outputs.begin(), prog.outputs.end()));
  for (const auto& [file, state] : after) {
    const auto it = before.find(file);
    if (it == before.end()) {
      EXPECT_TRUE(own.count(file)) << "created " << file;
    } else if (it->second != state) {
      EXPECT_TRUE(own.count(file)) << "changed " << file;
    }
  }
  for (const auto& [file, state] : before) EXPECT_TRUE(after.count(file)) << "removed " << file;
  // A failed run leaves no output of its own; a refused pair of grids
  // writes no table.
  if (replaces && (run.status != 0 || (prog.name == "tamrick" && spoil.name == "grid_other_size"))) {
    for (const auto& out : prog.outputs) EXPECT_EQ(readFile(dir / out), earlier) << "wrote " << out;
  }

  if (spoil.name == "unreadable") chmod((dir / target.file).c_str(), 0600);
}

// Numbers of the command line beyond the tables: the outlet link of the
// network programs (refused naming the link file, like a link number read
// from it; inside the fixed table but past the records read it is an
// all-zero row), tamrick's number_of_points below 1 and wenlode's threshold
// that is no 32-bit decimal integer.
struct CommandLineCase {
  std::string program;
  std::vector<std::string> args;
  Outcome want;
  std::string named;  // text the last line holds on an error; empty: not checked
};

TEST(BadInput, CommandLineNumbersEndAsDecided) {
  std::vector<CommandLineCase> cases;
  for (const char* p : {"pellor", "quonder", "kelvane", "dorvish"}) {
    cases.push_back({p, {"dem", "-l", "60000"}, ERR, "demtree.dat"});
    cases.push_back({p, {"dem", "-l", "-1"}, ERR, "demtree.dat"});
    cases.push_back({p, {"dem", "-l", "10"}, OK, ""});
  }
  cases.push_back({"tamrick", {"dem", "-np", "0"}, ERR, ""});
  cases.push_back({"tamrick", {"dem", "-np", "-5"}, ERR, ""});
  cases.push_back({"wenlode", {"dem", "x"}, ERR, ""});
  cases.push_back({"wenlode", {"dem", "99999999999"}, ERR, ""});
  for (const CommandLineCase& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    if (!fs::exists(binDir() + "/" + c.program)) continue;
    const Program& prog = *std::find_if(programs().begin(), programs().end(),
                                        [&](const Program& p) { return p.label == c.program; });
    TempDir dir;
    for (const Input& in : prog.inputs) writeFile(dir / in.file, joinLines(in.lines));
    const RunResult run = runBounded(c.program, c.args, dir.path());
    SCOPED_TRACE(line + ", console:\n" + run.output);
    ASSERT_FALSE(run.timedOut);
    EXPECT_LT(run.status, 128);
    if (c.want == OK) {
      EXPECT_EQ(run.status, 0);
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(lastLine(run.output), "");
      if (!c.named.empty()) {
        EXPECT_NE(lastLine(run.output).find(c.named), std::string::npos);
      }
    }
  }
}

// Inputs the fuzz targets found, as whole-program runs: wenlode on a link
// file whose outlet names its only other link twice once stopped with the
// walk's fixed table-full message, which names no file.
TEST(BadInput, FoundByFuzzingEndAsDecided) {
  if (!fs::exists(binDir() + "/wenlode")) GTEST_SKIP() << "wenlode is not built yet";
  TempDir dir;
  writeFile(dir / "demtree.dat", "0 0 1 -1 1 1 2\n1 2 3 0 0 0 1\n");
  writeFile(dir / "demcoord.dat", joinLines(kPointLines));
  writeFile(dir / "demp", joinLines(flowGrid(6)));
  const RunResult run = runBounded("wenlode", {"dem", "1"}, dir.path());
  SCOPED_TRACE("console:\n" + run.output);
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.status, 0);
  EXPECT_LT(run.status, 128);
  EXPECT_NE(lastLine(run.output).find("demtree.dat"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "demw"));
}

// Threads that cannot be created under a small address space: the grid is
// large enough to be parsed on several threads, whose stacks alone pass the
// limit. Each run ends with its subbasin grid or one line and a non-zero
// status, never a signal; the sanitizers reserve more than any such limit.
TEST(BadInput, ThreadsThatCannotStartFallBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime does not run under an address space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer runtime does not run under an address space limit";
#endif
#endif
  if (!fs::exists(binDir() + "/wenlode")) GTEST_SKIP() << "wenlode is not built yet";
  TempDir dir;
  writeFile(dir / "demtree.dat", joinLines(kLinkLines));
  writeFile(dir / "demcoord.dat", joinLines(kPointLines));
  writeFile(dir / "demp", joinLines(flowGrid(400)));
  const RunResult free = runBounded("wenlode", {"dem", "1"}, dir.path());
  ASSERT_EQ(free.status, 0) << free.output;
  const std::string want = readFile(dir / "demw");
  int completed = 0;
  for (const long limit : {24000L, 32000L, 40000L, 48000L, 64000L}) {
    fs::remove(dir / "demw");
    const RunResult run = runBounded("wenlode", {"dem", "1"}, dir.path(), limit);
    SCOPED_TRACE("ulimit -v " + std::to_string(limit) + ", console:\n" + run.output);
    ASSERT_FALSE(run.timedOut);
    EXPECT_LT(run.status, 128) << "ended by a signal";
    if (run.status == 0) {
      ++completed;
      EXPECT_EQ(run.output, free.output);
      EXPECT_EQ(readFile(dir / "demw"), want);
    } else {
      EXPECT_NE(lastLine(run.output), "");
      EXPECT_EQ(lastLine(run.output).find('\n'), std::string::npos);
    }
  }
  EXPECT_GT(completed, 0) << "no run completed under a limit";
}

// A full disk, as a file size limit of 0 with SIGXFSZ ignored (every write
// to a file fails as on a full disk; the console goes to a pipe, which the
// limit does not bind): each program on intact inputs ends non-zero naming
// its output and leaves the earlier outputs whole and no temporary.
TEST(BadInput, FullDiskLeavesTheEarlierOutputs) {
  for (const Program& prog : programs()) {
    if (prog.existingOutput) continue;
    const std::string path = fs::absolute(binDir() + "/" + prog.name).string();
    if (!fs::exists(path)) continue;
    TempDir dir;
    for (const Input& in : prog.inputs) writeFile(dir / in.file, joinLines(in.lines));
    const std::string earlier = "an earlier result\n";
    const bool replaces = prog.name != "pellor";
    if (replaces)
      for (const auto& out : prog.outputs) writeFile(dir / out, earlier);

    int console[2];
    ASSERT_EQ(pipe(console), 0);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : prog.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(console[1], 1);
      dup2(console[1], 2);
      close(console[0]);
      close(console[1]);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      signal(SIGXFSZ, SIG_IGN);
      const rlimit none{0, 0};
      if (chdir(dir.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(126);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(console[1]);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = read(console[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
    close(console[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);

    SCOPED_TRACE(prog.label + ", console:\n" + output);
    EXPECT_NE(status, 0);
    EXPECT_LT(status, 126);
    EXPECT_TRUE(namesOneOf(lastLine(output), prog.outputs)) << "last line does not name the output";
    for (const auto& out : prog.outputs) {
      if (replaces) {
        EXPECT_EQ(readFile(dir / out), earlier) << out;
      } else {
        EXPECT_FALSE(fs::exists(dir / out)) << out;
      }
    }
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, BadInput, testing::ValuesIn(allCases()), caseName);

}  // namespace
