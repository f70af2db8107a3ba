// channeltools run: each step is the built program beside channeltools, run
// in a temporary folder beside the target, so that the files are the ones
// the chain by hand makes and a step that fails or crashes ends the job
// alone. The folder is renamed into place once every step succeeded.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/fatal.h"
#include "common/output_lock.h"
#include "common/record.h"
#include "platform/platform.h"
#include "tools/channeltools/channeltools.h"

namespace ct::channeltools {

namespace {

namespace fs = std::filesystem;

// Job::run checks the DEM and the target, starts the signal watch and takes the lock, then hands
// the programs one after another to step(), which appends their output to one log and throws Fatal
// at the first failure. The steps pass data on through files of agreed names, so their order and
// the moves between them matter. The README, the record and commit() come last, in that order. Job
// and SignalWatch share one Cleanup, whose mutex settles whether the job or an ending signal acts
// on the folder and the running child.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr const char* kLog = "channeltools.log";
constexpr const char* kRecord = "channeltools.json";
constexpr const char* kReadme = "README.txt";

sigset_t endingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// What an ending signal must undo, shared with the thread that waits for it:
// the running step, then the temporary folder and the lock file. The job
// holds the mutex while it writes into the folder or renames it, so that
// the signal's cleanup finds either the temporary or the finished folder.
struct Cleanup {
  // Guards the three fields below. Hold it for any change to them and for work on the folder that
  // must not be cut in half.
  std::mutex mutex;
  // 0 when no step runs. It must go back to 0 together with the reaping, since a reaped pid may be
  // given to another process.
  int child = 0;  // the running step
  // Empty before the folder is made and again once commit() has renamed it; both the signal's
  // cleanup and Discard take empty as nothing to remove.
  std::string temporary;
  std::string lockFile;
};

// Waits for an ending signal on a thread of its own: the files of the steps
// are written by other processes, so the cleanup is a tree removal, which
// an asynchronous handler cannot do. Then the process ends by the signal.
class SignalWatch {
 public:
  // Blocks the signals before the thread starts, so that the thread inherits the mask: sigwait
  // needs them blocked, and one left open in either thread would end the process with no cleanup.
  explicit SignalWatch(Cleanup& cleanup) : cleanup_(cleanup) {
    const sigset_t set = endingSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
    thread_ = std::thread([this] { watch(); });
  }
  ~SignalWatch() {
    // A signal of our own, marked as the end of the watch.
    stopping_ = true;
    // Sent to the watching thread alone, to wake it from sigwait. stopping_ is set before it, so
    // watch() returns instead of cleaning up; the old mask comes back only after the join.
    pthread_kill(thread_.native_handle(), SIGHUP);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch() {
    const sigset_t set = endingSet();
    int sig = 0;
    if (sigwait(&set, &sig) != 0 || stopping_) return;
    // If the job is writing or renaming under the mutex, the cleanup waits here until it is done.
    // Afterwards the job stops at its next lock and can start no further step.
    cleanup_.mutex.lock();  // held until the process ends
    if (cleanup_.child > 0) {
      // The step gets the same signal and is reaped before the tree is removed, so that it cannot
      // write new files into a folder being deleted.
      kill(cleanup_.child, sig);
      reapProgram(cleanup_.child);
    }
    std::error_code ec;
    if (!cleanup_.temporary.empty()) fs::remove_all(cleanup_.temporary, ec);
    if (!cleanup_.lockFile.empty()) fs::remove(cleanup_.lockFile, ec);
    // The default action is put back and the signal raised again, so that the caller sees a
    // process ended by that signal and not a plain exit status.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    // Reached only if the raise did not end the process; the status then follows the shell's
    // convention, 143 for SIGTERM (128 + 15).
    _exit(128 + sig);
  }

  Cleanup& cleanup_;
  sigset_t saved_;
  // Atomic because the destructor's thread writes it and the watching thread reads it. Declared
  // before thread_, so it is set up before the watch can start.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One program run. The name is also what the test variables are compared with, and an empty cwd
// means the temporary folder itself. args[0] serves three times: as the file name in binDir, as
// the program's own name, and as the prefix reasonOf looks for.
struct Step {
  std::string name;   // as the progress and a failure name it
  std::string what;   // the progress line
  std::string cwd;    // relative to the folder
  std::vector<std::string> args;  // the program first
};

// For the log's header only: arguments with spaces are not quoted. The record keeps the arguments
// as a list.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The reason a step failed: the last line it began with its own name (a
// refusal is followed by the usage), else the last line it printed.
std::string reasonOf(const std::string& text, const std::string& program) {
  std::istringstream in(text);
  std::string line, last, named;
  while (std::getline(in, line)) {
    // Blank lines are passed over, so trailing empty output does not hide the reason; with no
    // other line printed the result is empty and step() leaves the reason out.
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    if (line.rfind(program + ":", 0) == 0) named = line;
  }
  return named.empty() ? last : named;
}

// A file that cannot be opened reads as an empty string, with no error.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Job {
 public:
  // Progress lines go out only when standard error (descriptor 2) is a terminal, so redirected
  // output stays free of them.
  Job(const Settings& settings, std::string binDir, std::ostream& console)
      : settings_(settings), binDir_(std::move(binDir)), console_(console), progress_(isatty(2) != 0) {}

  void run();

 private:
  void step(const Step& s);
  void move(const std::string& from, const std::string& to);
  void writeReadme();
  void writeRecord();
  void commit();
  std::string at(const std::string& relative) const { return temporary_ + "/" + relative; }

  // A reference, so the caller's settings must outlive the job.
  const Settings& settings_;
  std::string binDir_;
  std::ostream& console_;
  bool progress_;
  Cleanup cleanup_;
  RunRecord record_;
  std::string target_, temporary_, dem_, stem_, prefix_;
  int logFd_ = -1;
  size_t steps_ = 0, done_ = 0;
  std::string geopackageDate_;
  std::vector<std::string> notes_;  // warnings of the steps and of the job, each once
};

// Writes a header to the log, runs one program with its output going there, and returns only if it
// succeeded. The command enters the record before the program starts.
void Job::step(const Step& s) {
  ++done_;
  if (progress_) std::cerr << "channeltools: [" << done_ << "/" << steps_ << "] " << s.what << "\n";
  const std::string header = "\n== " + s.name + ": " + joined(s.args) + (s.cwd.empty() ? "" : " (in " + s.cwd + "/)") + "\n";
  record_.results["steps"].push_back({{"step", s.name}, {"folder", s.cwd.empty() ? "." : s.cwd}, {"command", s.args}});
  if (write(logFd_, header.data(), header.size()) < 0) throw Fatal("channeltools: " + s.name + ": cannot write the log");
  // The offset just after the header: what the log holds from here on is this step's own output,
  // and a failure's reason is sought in that part alone.
  const off_t from = lseek(logFd_, 0, SEEK_END);
  if (const char* fail = std::getenv("CHANNELTOOLS_TEST_FAIL"); fail && s.name == fail)
    throw Fatal("channeltools: step " + s.name + " failed: made to fail for a test");

  const std::string program = binDir_ + "/" + s.args[0];
  int pid = 0, error = 0;
  {
    // Starting the child and noting its pid are one act under the mutex; a signal between the two
    // would otherwise find no child to stop.
    const std::lock_guard<std::mutex> hold(cleanup_.mutex);
    pid = startProgram({program, s.args, s.cwd.empty() ? temporary_ : at(s.cwd), logFd_}, &error);
    cleanup_.child = pid;
  }
  // A pid of 0 means the program did not start, and error holds the errno of why. This differs
  // from a program that ran and failed.
  if (pid == 0) throw Fatal("channeltools: step " + s.name + " failed: cannot run " + program + ": " + std::strerror(error));
  // Lets a test end the job while this step runs. The signal is blocked in this thread, so the
  // watch takes it.
  if (const char* sig = std::getenv("CHANNELTOOLS_TEST_SIGNAL"); sig && s.name == sig) kill(getpid(), SIGTERM);

  // Seen without reaping, so that a signal's cleanup may still wait for it.
  awaitEnd(pid);
  ProgramEnd end;
  {
    // Reaping and clearing the pid together keeps the cleanup from signalling a pid that is no
    // longer this child's.
    const std::lock_guard<std::mutex> hold(cleanup_.mutex);
    end = reapProgram(pid);
    cleanup_.child = 0;
  }
  if (end.succeeded()) return;
  std::string said = readAll(at(kLog)).substr(static_cast<size_t>(std::max<off_t>(from, 0)));
  const std::string reason = reasonOf(said, s.args[0]);
  const std::string how = end.kind == ProgramEnd::Kind::Signalled ? "ended by signal " + std::to_string(end.code)
                                                                  : "exit status " + std::to_string(end.code);
  throw Fatal("channeltools: step " + s.name + " failed (" + how + ")" + (reason.empty() ? "" : ": " + reason));
}

// Both names are relative to the temporary folder. A file already at the new name is replaced, as
// rename does.
void Job::move(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(at(from), at(to), ec);
  if (ec) throw Fatal("channeltools: cannot move " + from + " to " + to + ": " + ec.message());
}

// What each file of the folder is, by its name.
std::map<std::string, std::string> descriptions(const std::string& stem, const std::string& ext) {
  // Keyed by path relative to the folder. It may name files a run did not make, since writeReadme
  // looks up only those present. ext has its dot: stem "dem" and ext ".tif" give "demp.tif",
  // "demad8.tif" and so on.
  std::map<std::string, std::string> d;
  auto grids = [&](const std::string& dir, const std::string& note) {
    d[dir + stem + "p" + ext] = "D8 flow directions (1 east, counter-clockwise to 8 south-east)" + note;
    d[dir + stem + "ad8" + ext] = "D8 contributing area, in cells" + note;
    d[dir + stem + "sd8" + ext] = "D8 slope (drop over distance)" + note;
    d[dir + stem + "sca" + ext] = "D-infinity specific catchment area (area over contour width)" + note;
    d[dir + stem + "slp" + ext] = "D-infinity slope" + note;
    d[dir + stem + "tree.dat"] = "the channel network's links (demnet)" + note;
    d[dir + stem + "coord.dat"] = "the channel network's points (demnet)" + note;
    d[dir + stem + ".prj"] = "the coordinate system of the grids and the network" + note;
    d[dir + stem + "demnet.json"] = "demnet's run record" + note;
    // The .prj replaces the extension (demp.prj) while .aux.xml follows it (demp.tif.aux.xml). An
    // .asc grid gets the .prj entry only.
    for (const char* side : {".prj", ".aux.xml"})
      for (const char* g : {"p", "ad8", "sd8", "sca", "slp"})
        if (ext != ".asc" || std::string(side) == ".prj")
          d[dir + stem + g + (std::string(side) == ".prj" ? ".prj" : ext + side)] =
              "the coordinate system of the grid beside it" + note;
  };
  grids("", "");
  grids("basin/", ", outside the outlet's basin without data (demnet -clip)");
  d[stem + "li.dat"] = "link analysis table (pellor)";
  d[stem + "st.dat"] = "stream analysis table (quonder)";
  d["m1/" + stem + "saraw.dat"] = "slope-area pairs of the whole DEM, D-infinity (tamrick -m 1)";
  d["m1/" + stem + "sa.dat"] = "binned slope-area means of the whole DEM, D-infinity (tamrick -m 1)";
  d["m2/" + stem + "saraw.dat"] = "slope-area pairs of the whole DEM, D8 (tamrick -m 2)";
  d["m2/" + stem + "sa.dat"] = "binned slope-area means of the whole DEM, D8 (tamrick -m 2)";
  d[stem + "saraw.dat"] = "slope-area pairs of the outlet's basin, D8 (tamrick -m 2 on basin/), as netstats reads them";
  d[stem + "sa.dat"] = "binned slope-area means of the outlet's basin, D8 (tamrick -m 2 on basin/)";
  d[stem + "w" + ext] = "subbasin grid of the reaches of the order and above (wenlode)";
  d[stem + "w.prj"] = "the coordinate system of the subbasin grid";
  d[stem + "w" + ext + ".aux.xml"] = "the coordinate system of the subbasin grid";
  d[stem + "net.gpkg"] = "links, streams, nodes and subbasins as GeoPackage layers (netexport)";
  d[stem + "basins.csv"] = "the subbasins as a table (netexport)";
  d[stem + "netexport.json"] = "netexport's run record";
  d[stem + "horton.csv"] = "Horton figures per Strahler order (netstats)";
  d[stem + "hortonratios.csv"] = "Horton ratios (netstats)";
  d[stem + "streams.csv"] = "figures per stream (netstats)";
  d[stem + "links.csv"] = "figures per link (netstats)";
  d[stem + "slopearea.csv"] = "slope-area fits (netstats)";
  d[stem + "concavity.csv"] = "the concavity scan of chi (netstats)";
  d[stem + "mainstem.csv"] = "the main stem's profile (netstats)";
  d[stem + "profiles.csv"] = "every stream's profile (netstats)";
  d[stem + "subbasins.csv"] = "figures per subbasin (netstats)";
  d[stem + "stats.json"] = "the statistics' summary (netstats)";
  d[stem + "netstats.json"] = "netstats' run record";
  d["index.html"] = "the report: map, slope-area, Horton, profile and chi plots, tables (netreport)";
  d[stem + "netreport.json"] = "netreport's run record";
  d[kLog] = "what every step printed";
  d[kRecord] = "this run's record: the command, its settings, every file's size and SHA-256";
  d[kReadme] = "this list";
  return d;
}

// Every file of folder, relative and sorted.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  // Directory iteration has no set order; sorting gives the README and the record the same order
  // in each run.
  std::sort(names.begin(), names.end());
  return names;
}

void Job::writeReadme() {
  std::vector<std::string> names = filesIn(temporary_);
  // Neither the README nor the record has been written yet, so both are added by hand to be
  // listed.
  names.push_back(kReadme);
  if (std::find(names.begin(), names.end(), kRecord) == names.end()) names.push_back(kRecord);
  std::sort(names.begin(), names.end());
  const auto d = descriptions(stem_, fs::path(prefix_).extension().string());
  std::string text = "Made by channeltools run from " + dem_ + ".\nOpen index.html for the report.\n\n";
  size_t width = 0;
  for (const std::string& n : names) width = std::max(width, n.size());
  for (const std::string& n : names) {
    const auto it = d.find(n);
    std::string line = n;
    // Pads each name to two columns past the longest, so that the descriptions line up.
    line.resize(width + 2, ' ');
    text += line + (it == d.end() ? "a file written by one of the steps" : it->second) + "\n";
  }
  std::ofstream out(at(kReadme), std::ios::binary);
  out << text;
  if (!out.flush()) throw Fatal("channeltools: cannot write " + at(kReadme));
}

void Job::writeRecord() {
  // Runs after writeReadme, so the README is among the outputs. The paths are full ones for now,
  // pointing to where the files stand until the rename.
  for (const std::string& n : filesIn(temporary_)) record_.outputs.push_back(at(n));
  const std::string prj = at(stem_ + ".prj");
  if (fs::exists(prj)) record_.crs = readAll(prj);
  // The warnings are picked from the whole log; "arning" matches both Warning and warning. A line
  // that several steps print, such as the two demnet runs, is kept once.
  std::istringstream in(readAll(at(kLog)));
  for (std::string l; std::getline(in, l);)
    if (l.find("arning") != std::string::npos && std::find(notes_.begin(), notes_.end(), l) == notes_.end())
      notes_.push_back(l);
  record_.warnings = notes_;
  RecordJson j = recordJson(record_);
  // The names as they stand in the finished folder.
  for (RecordJson& f : j["outputs"]) f["name"] = fs::relative(f["name"].get<std::string>(), temporary_).string();
  // The record lists itself without size or hash, since writing them in would change both.
  j["outputs"].push_back({{"name", kRecord}, {"size_bytes", nullptr}, {"sha256", nullptr}});
  std::ofstream out(at(kRecord), std::ios::binary);
  out << j.dump(2) << "\n";
  if (!out.flush()) throw Fatal("channeltools: cannot write " + at(kRecord));
}

void Job::commit() {
  // Held over both renames, so a signal finds the target either before or after the exchange and
  // not while it is set aside.
  const std::lock_guard<std::mutex> hold(cleanup_.mutex);
  std::error_code ec;
  std::string aside;
  if (fs::exists(fs::symlink_status(target_))) {
    const fs::path t(target_);
    std::string pattern = (t.parent_path() / ("." + t.filename().string() + ".old-XXXXXX")).string();
    // Makes an empty folder with a name of its own beside the target; rename may replace an empty
    // folder, so the earlier target can be moved onto it.
    if (!mkdtemp(pattern.data()))
      throw Fatal("channeltools: cannot make a folder beside '" + target_ + "': " + std::strerror(errno));
    aside = pattern;
    fs::rename(target_, aside, ec);
    if (ec) {
      fs::remove(aside);
      throw Fatal("channeltools: cannot move the earlier '" + target_ + "' aside: " + ec.message());
    }
  }
  fs::rename(temporary_, target_, ec);
  if (ec) {
    std::error_code back;
    // Puts the earlier folder back when the new one could not take its place. The temporary folder
    // is still noted in cleanup_, so Discard removes it.
    if (!aside.empty()) fs::rename(aside, target_, back);
    throw Fatal("channeltools: cannot rename the new folder to '" + target_ + "': " + ec.message());
  }
  // The name is cleared as soon as the folder is in place. The earlier folder is deleted last, and
  // an error there is ignored because the new one already stands.
  cleanup_.temporary.clear();
  if (!aside.empty()) fs::remove_all(aside, ec);
}

void Job::run() {
  std::error_code ec;
  if (!fs::is_regular_file(settings_.dem, ec)) throw Fatal("channeltools: cannot open the DEM '" + settings_.dem + "': no such file");
  // Made absolute because the steps run inside the temporary folder, where a relative path would
  // not lead to the DEM.
  dem_ = fs::canonical(settings_.dem).string();
  const fs::path demPath(dem_);
  target_ = outputFolder(settings_);
  // The slashes at the end go too: "a/out/" has an empty file name, and the hidden folders beside
  // the target are named from it.
  target_ = (fs::absolute(target_).lexically_normal()).string();
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  // The target is replaced whole: only a folder an earlier run made, and
  // never one that holds the DEM.
  const fs::file_status st = fs::symlink_status(target_);
  // The status is the link's own, not that of what it points to, so a symbolic link to a folder is
  // refused as well.
  if (fs::exists(st)) {
    if (!fs::is_directory(st))
      throw Fatal("channeltools: the output '" + target_ + "' exists and is not a folder");
    if (!fs::exists(fs::path(target_) / kRecord))
      throw Fatal("channeltools: the folder '" + target_ + "' was not made by channeltools run (no " + kRecord +
                  "): it is not replaced");
  }
  // The slash at the end keeps the match to whole names: "/a/out/" is no prefix of
  // "/a/out2/dem.asc", though "/a/out" would be. Links are resolved on both sides before the
  // comparison.
  const std::string canonicalTarget = fs::weakly_canonical(target_).string() + "/";
  if (dem_.compare(0, canonicalTarget.size(), canonicalTarget) == 0)
    throw Fatal("channeltools: the output folder '" + target_ + "' holds the DEM '" + dem_ + "'");
  stem_ = demPath.stem().string();
  prefix_ = stem_ + demPath.extension().string();

  // A GeoPackage stamps the time it was written; the DEM's own time instead
  // (unless the caller set one), so that the same DEM gives the same bytes.
  std::string date;
  if (const char* given = std::getenv("OGR_CURRENT_DATE"); given && *given) {
    date = given;
  } else {
    struct stat demStat{};
    ::stat(dem_.c_str(), &demStat);
    std::tm utc{};
    gmtime_r(&demStat.st_mtime, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    date = text;
    // Set in this process's environment for the steps to inherit, and before the watch starts a
    // second thread, as setenv is not made for use beside other threads.
    setenv("OGR_CURRENT_DATE", date.c_str(), 1);
  }
  geopackageDate_ = date;

  record_.tool = "channeltools";
  record_.commandLine = settings_.commandLine;
  record_.inputs = {dem_};
  // These locals are undone in reverse: Discard removes the temporary folder, then the lock goes,
  // then the watch ends. The signals thus stay covered until the rest is cleared away.
  const SignalWatch watch(cleanup_);
  const OutputLock lock("channeltools", target_);
  {
    const std::lock_guard<std::mutex> hold(cleanup_.mutex);
    const fs::path t(target_);
    // Beside the target, so that commit() renames within one file system; a rename across two
    // would fail.
    std::string pattern = (t.parent_path() / ("." + t.filename().string() + ".tmp-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      throw Fatal("channeltools: cannot make a folder beside '" + target_ + "': " + std::strerror(errno));
    temporary_ = pattern;
    // mkdtemp's folder is the owner's alone; the finished one as mkdir makes it.
    const mode_t mask = umask(0);
    umask(mask);
    // The umask can be read only by setting it, hence the two calls above. With a mask of 022 the
    // folder gets 0755.
    chmod(temporary_.c_str(), 0777 & ~mask);
    cleanup_.temporary = temporary_;
    cleanup_.lockFile = lock.path();
    fs::create_directories(at("m1"));
    fs::create_directories(at("m2"));
    fs::create_directories(at("basin"));
    // Opened for appending, so the headers written here and the output of the steps each land at
    // the end of the log, in the order they happen.
    logFd_ = ::open(at(kLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  // Clears up however run() is left, by a Fatal or at its end. After commit() the temporary name
  // is empty and nothing is removed.
  struct Discard {
    Job& job;
    ~Discard() {
      if (job.logFd_ >= 0) ::close(job.logFd_);
      const std::lock_guard<std::mutex> hold(job.cleanup_.mutex);
      std::error_code e;
      if (!job.cleanup_.temporary.empty()) fs::remove_all(job.cleanup_.temporary, e);
      job.cleanup_.temporary.clear();
    }
  } discard{*this};
  if (logFd_ < 0) throw Fatal("channeltools: cannot write " + at(kLog) + ": " + std::strerror(errno));

  std::vector<std::string> network;  // the threshold, outlet and fill as demnet reads them
  if (!settings_.areaText.empty()) network = {"-area", settings_.areaText};
  if (settings_.outletGiven) network.insert(network.end(), {"-outlet", settings_.outletText[0], settings_.outletText[1]});
  if (!settings_.fill.empty()) network.insert(network.end(), {"-fill", settings_.fill});
  // A threshold in cells goes before the prefix as a bare argument, an area behind it as an
  // option: "demnet /d/x.tif 500 x.tif" or "demnet /d/x.tif x.tif -area 5000". Both demnet runs
  // share the rest, so they describe the same network.
  auto demnet = [&](const std::string& prefix, bool clip) {
    std::vector<std::string> a{"demnet", dem_};
    if (settings_.areaText.empty()) a.push_back(settings_.cellsText);
    a.push_back(prefix);
    a.insert(a.end(), network.begin(), network.end());
    if (clip) a.push_back("-clip");
    return a;
  };
  // netexport is built with GDAL only; a build without it makes the rest.
  std::error_code there;
  const bool netexport = fs::is_regular_file(binDir_ + "/netexport", there);
  // Must equal the number of step() calls below, for the "[3/11]" of the progress; the loop over
  // tamrick counts as two.
  steps_ = netexport ? 11 : 10;
  step({"demnet", "demnet: D8 and D-infinity grids and the channel network", "", demnet(prefix_, false)});

  int32_t order = settings_.basinOrder;
  // With no order given it is 3, or the outlet's if lower: an outlet of order 2 gives 2, one of
  // order 5 gives 3. A record that is absent or has no order above 0 leaves 3. demnet must have
  // run, since its record is read here.
  if (order < 0) {
    order = 3;
    const std::optional<RecordJson> j = readRunRecord(at(stem_ + "demnet.json"));
    if (j) {
      const RecordJson n = j->value("results", RecordJson::object()).value("network", RecordJson::object());
      if (n.value("outlet_order", 0) > 0) order = std::min(order, n.value("outlet_order", 3));
    }
  }
  const std::string orderText = std::to_string(order);

  step({"pellor", "pellor: link table", "", {"pellor", prefix_}});
  step({"quonder", "quonder: stream table", "", {"quonder", prefix_}});
  for (const char* m : {"1", "2"}) {
    step({std::string("tamrick -m ") + m, std::string("tamrick -m ") + m + ": slope-area pairs of the whole DEM", "",
          {"tamrick", prefix_, "-m", m}});
    // The tamrick runs write the same two names, so each pair is moved away before the next run
    // would overwrite it.
    move(stem_ + "saraw.dat", std::string("m") + m + "/" + stem_ + "saraw.dat");
    move(stem_ + "sa.dat", std::string("m") + m + "/" + stem_ + "sa.dat");
  }
  // Run from the top folder with "basin/" in the prefix, whereas the next step runs inside basin
  // with the plain prefix.
  step({"demnet -clip", "demnet -clip: the grids of the outlet's basin", "", demnet("basin/" + prefix_, true)});
  step({"tamrick basin", "tamrick -m 2: slope-area pairs of the outlet's basin", "basin", {"tamrick", prefix_, "-m", "2"}});
  // The basin's pairs take the top-level names, which netstats reads with -pairs. This has to
  // follow the moves into m1 and m2 and come before netstats.
  move("basin/" + stem_ + "saraw.dat", stem_ + "saraw.dat");
  move("basin/" + stem_ + "sa.dat", stem_ + "sa.dat");
  step({"wenlode", "wenlode " + orderText + ": subbasin grid", "", {"wenlode", prefix_, orderText}});
  if (netexport) {
    step({"netexport", "netexport: GeoPackage of links, streams, nodes and subbasins", "",
          {"netexport", prefix_, "-basins", orderText, "-dem", dem_}});
  } else {
    notes_.push_back("netexport is not built (a build without GDAL): no GeoPackage");
  }
  step({"netstats", "netstats: Horton, slope-area, chi, profiles, subbasins", "",
        {"netstats", prefix_, "-pairs", "-basins", orderText}});
  step({"netreport", "netreport: the report", "", {"netreport", prefix_, "-basins", orderText, "-dem", dem_, "-o", "index.html"}});
  // A failure after all the steps but before the folder is put in place, for a test that the
  // earlier folder survives.
  if (const char* fail = std::getenv("CHANNELTOOLS_TEST_FAIL"); fail && std::string(fail) == "finish")
    throw Fatal("channeltools: step finish failed: made to fail for a test");

  RecordJson& s = record_.settings;
  s["dem"] = dem_;
  // The record holds numbers where the steps were given the text as typed; the threshold that was
  // not given is null.
  s["area"] = settings_.areaText.empty() ? RecordJson(nullptr) : RecordJson(std::stod(settings_.areaText));
  s["threshold_cells"] = settings_.cellsText.empty() ? RecordJson(nullptr) : RecordJson(std::stod(settings_.cellsText));
  s["outlet"] = settings_.outletGiven ? RecordJson::array({std::stod(settings_.outletText[0]), std::stod(settings_.outletText[1])})
                                      : RecordJson(nullptr);
  s["basins"] = order;
  // An empty fill sends no -fill to demnet and is recorded as "level".
  s["fill"] = settings_.fill.empty() ? "level" : settings_.fill;
  s["output"] = target_;
  s["geopackage_date"] = geopackageDate_;
  record_.units = {{"area", "map units squared"}, {"threshold_cells", "cells"}, {"outlet", "map units"},
                   {"basins", "Strahler order"}};
  {
    // A signal waits until both files are written. The log is closed first, so that nothing more
    // is added to it once the record describes it; -1 keeps Discard from closing it again.
    const std::lock_guard<std::mutex> hold(cleanup_.mutex);
    ::close(logFd_);
    logFd_ = -1;
    writeReadme();
    writeRecord();
  }
  commit();
  // Printed after commit(), so the console names a folder that is in place. Lines that already say
  // they are warnings get no "Note: " before them.
  for (const std::string& n : notes_) console_ << (n.find("arning") == std::string::npos ? "Note: " : "") << n << "\n";
  console_ << "Wrote " << target_ << " (open " << target_ << "/index.html)\n";
}

}  // namespace

// An output that was given is returned as typed. Otherwise "d/dem.tif" gives "d/dem_channeltools",
// and a bare "dem.tif" gives "dem_channeltools" in the current folder.
std::string outputFolder(const Settings& settings) {
  if (!settings.output.empty()) return settings.output;
  const fs::path dem(settings.dem);
  return (dem.parent_path() / (dem.stem().string() + "_channeltools")).string();
}

void run(const Settings& settings, const std::string& binDir, std::ostream& console) {
  Job(settings, binDir, console).run();
}

}  // namespace ct::channeltools
