// netstats' files: CSV tables (RFC 4180, one header line, numbers in their
// shortest round-trip form, an empty field where a value is undefined) and
// the JSON summary; and the short summary on the console.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "common/output.h"
#include "tools/netstats/netstats.h"

namespace ct::netstats {

using namespace ct::analysis;
namespace {

// Turns finished Results into tables, a JSON summary and console lines, computing hardly more than
// a stream's slope. writeResults checks the file names, writes the tables through Csv and ends
// with the text summaryJson builds in memory; printSummary works on its own stream. Undefined
// figures travel as NaN: orNaN masks the numbers of an invalid fit, and they come out as an empty
// CSV field, a JSON null or a dash on the console. Json keeps no record of nesting, so its callers
// must pair open and close themselves.
std::string number(double v) {
  if (!std::isfinite(v)) return {};
  char buf[32];
  // to_chars ignores the locale, so the decimal sign is a point whatever the user's settings,
  // which a comma-separated table depends on. It writes no terminator, hence the string is built
  // from the end pointer.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

// An int32_t would convert equally well to int64_t and to double, and the call would not compile;
// this is why callers cast narrower integers first.
std::string number(int64_t v) { return std::to_string(v); }

// Rows of fields joined by commas; no field here holds a comma, quote or line end.
class Csv {
 public:
  // The heading goes out at once, so a table without rows still has its header line.
  Csv(const std::string& path, std::string_view header) : file_(path, OutputFile::Mode::Replace, "table") {
    file_.line(header);
  }
  template <class... T>
  void row(const T&... fields) {
    // The fields are appended in argument order to one reused buffer. An undefined number adds
    // nothing between its commas, so the columns stay aligned; the caller must pass as many fields
    // as the header names.
    line_.clear();
    bool first = true;
    ((line_ += (first ? "" : ","), line_ += field(fields), first = false), ...);
    file_.line(line_);
  }
  // A row already joined.
  void joined(const std::string& line) { file_.line(line); }
  void close() { file_.close(); }

 private:
  static std::string field(double v) { return number(v); }
  static std::string field(int64_t v) { return number(v); }
  // An exact match for int32_t, so that rows can hold such fields without a cast.
  static std::string field(int32_t v) { return number(static_cast<int64_t>(v)); }
  static std::string field(bool v) { return v ? "1" : "0"; }
  // A pointer converts to bool, so without this overload a text field would be written as 1.
  static std::string field(const char* v) { return v; }
  OutputFile file_;
  std::string line_;
};

// A JSON text built front to back; keys and strings are escaped.
class Json {
 public:
  // Clearing the comma state lets the first member follow the bracket directly. An empty key is
  // for the outermost object and for array elements, which have no name.
  Json& open(std::string_view key = {}, char bracket = '{') {
    prefix(key);
    text_ += bracket;
    first_ = true;
    return *this;
  }
  // The bracket must match the one given to open, since nothing here remembers it. Setting first_
  // to false makes the next sibling start with a comma, also after an empty list.
  Json& close(char bracket = '}') {
    text_ += bracket;
    first_ = false;
    return *this;
  }
  // JSON has no NaN or infinity, and number() would return an empty text after the colon, so such
  // values become null.
  Json& value(std::string_view key, double v) {
    prefix(key);
    text_ += std::isfinite(v) ? number(v) : "null";
    return *this;
  }
  // As with number(), an int32_t has to be cast: it would fit the double, int64_t and bool
  // overloads equally well.
  Json& value(std::string_view key, int64_t v) {
    prefix(key);
    text_ += number(v);
    return *this;
  }
  Json& value(std::string_view key, bool v) {
    prefix(key);
    text_ += v ? "true" : "false";
    return *this;
  }
  // Kept apart from value() because a string literal passed there would convert to bool and be
  // written as true.
  Json& string(std::string_view key, std::string_view v) {
    prefix(key);
    quoted(v);
    return *this;
  }
  Json& null(std::string_view key) {
    prefix(key);
    text_ += "null";
    return *this;
  }
  // The text is complete JSON only once each open has had its close.
  const std::string& text() const { return text_; }

 private:
  // Writes the comma owed to the previous sibling, then the key. Each member or element passes
  // through here exactly once: opening "b" as an array after "a":1 and adding 1 and 2 gives
  // "a":1,"b":[1,2].
  void prefix(std::string_view key) {
    if (!first_) text_ += ',';
    first_ = false;
    if (!key.empty()) {
      quoted(key);
      text_ += ':';
    }
  }
  void quoted(std::string_view s) {
    text_ += '"';
    for (const char c : s) {
      // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for
      // control characters below 0x20; as unsigned they are copied unchanged.
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        text_ += buf;
      } else {
        text_ += c;
      }
    }
    text_ += '"';
  }
  std::string text_;
  bool first_ = true;
};

double orNaN(bool valid, double v) { return valid ? v : std::nan(""); }

// null where the fit is reported.
void reason(Json& j, const std::string& why) {
  if (why.empty())
    j.null("reason");
  else
    j.string("reason", why);
}

void interval(Json& j, std::string_view key, const Interval& iv) {
  // An interval that was not drawn is a single null, not a pair of nulls, so a reader can test the
  // key itself.
  if (!iv.valid) {
    j.null(key);
    return;
  }
  j.open(key, '[').value({}, iv.low).value({}, iv.high).close(']');
}

// The keys are the same whether or not the fit holds: without one the figures are null, while n
// and the reason tell why.
void powerLawJson(Json& j, std::string_view key, const PowerLawWithIntervals& p) {
  j.open(key);
  j.value("theta", orNaN(p.fit.valid, p.fit.theta));
  interval(j, "theta_ci95", p.theta);
  j.value("ks", orNaN(p.fit.valid, p.fit.ks));
  interval(j, "ks_ci95", p.ks);
  j.value("ksn", orNaN(p.fit.valid, p.fit.ksn));
  interval(j, "ksn_ci95", p.ksn);
  j.value("r2", orNaN(p.fit.valid, p.fit.r2));
  j.value("n", p.fit.n);
  reason(j, p.fit.reason);
  j.close();
}

void fitJson(Json& j, std::string_view key, const SlopeAreaFit& f) {
  j.open(key);
  j.value("sample_count", f.samples);
  int64_t used = 0;
  for (const AreaBin& b : f.bins) used += b.used;
  // bin_count takes in the bins that the fit left out; bins_used does not.
  j.value("bin_count", static_cast<int64_t>(f.bins.size())).value("bins_used", used);
  powerLawJson(j, "binned_medians", f.binned);
  powerLawJson(j, "all_samples", f.all);
  j.value("resamples_used", static_cast<int64_t>(f.resamples));
  j.close();
}

void lineJson(Json& j, std::string_view key, const LineFit& f) {
  j.open(key);
  j.value("ksn", orNaN(f.valid, f.slope)).value("r2", orNaN(f.valid, f.r2)).value("n", f.n);
  reason(j, f.reason);
  j.close();
}

void ratioJson(Json& j, std::string_view key, const Ratio& r) {
  j.open(key).value("ratio", orNaN(r.valid, r.value)).value("r2", orNaN(r.valid, r.r2)).close();
}

}  // namespace

// The sections demnet_run, tamrick_pairs and subbasins are written as null when there is nothing
// to tell, so these keys are always present. Their companions pairs_file, pairs_min_area_m2 and
// basin_strahler are left out instead.
std::string summaryJson(const Settings& s, const Results& r) {
  Json j;
  j.open();
  j.open("network");
  j.string("link_file", s.linkFile).string("coord_file", s.coordFile);
  // min_area is a float, and widening it shows its real digits: a setting of 0.1 is written as
  // 0.10000000149011612.
  j.value("outlet_link_id", static_cast<int64_t>(s.link_no)).value("min_area_m2", static_cast<double>(s.min_area));
  j.value("link_count", static_cast<int64_t>(r.sub.IT)).value("magnitude", static_cast<int64_t>(r.sub.N));
  j.value("stream_count", static_cast<int64_t>(r.streams.size()));
  j.value("point_count", static_cast<int64_t>(r.channel.nodes.size()));
  // The flag is the record's of the outlet's whole basin: a subnetwork of
  // another link has a basin of its own, which the record does not tell.
  if (r.source.edgeCells >= 0 && s.link_no == 0) {
    // No edge cells means complete; a negative count means not recorded and takes the other
    // branch, so unknown is never reported as complete.
    j.value("basin_complete", r.source.edgeCells == 0).value("edge_cell_count", r.source.edgeCells);
  } else {
    j.null("basin_complete").null("edge_cell_count");
  }
  j.close();
  if (r.source.present) {
    j.open("demnet_run").string("record_file", r.source.record).string("dem_file", r.source.dem);
    // Thresholds the record did not give are NaN in SourceRun and so become null here.
    j.value("threshold_cells", r.source.thresholdCells).value("threshold_area_m2", r.source.area).string("fill", r.source.fill);
    if (r.source.outletGiven) {
      j.open("outlet_xy", '[').value({}, r.source.outletX).value({}, r.source.outletY).close(']');
    } else {
      j.null("outlet_xy");
    }
    j.value("clip", r.source.clip).close();
  } else {
    j.null("demnet_run");
  }

  j.open("horton");
  j.value("fitted_orders", static_cast<int64_t>(r.horton.fittedOrders));
  ratioJson(j, "rb", r.horton.Rb);
  ratioJson(j, "rl", r.horton.Rl);
  ratioJson(j, "ra", r.horton.Ra);
  ratioJson(j, "rs", r.horton.Rs);
  j.open("orders", '[');
  for (const OrderFigures& o : r.horton.orders) {
    j.open().value("strahler", static_cast<int64_t>(o.order)).value("stream_count", o.count);
    j.value("total_length_m", o.totalLength).value("mean_length_m", o.meanLength).value("mean_area_m2", o.meanArea);
    j.value("mean_slope_m_per_m", o.meanSlope).value("mean_drop_m", o.meanDrop).close();
  }
  j.close(']');
  j.open("successive", '[');
  for (const SuccessiveRatios& o : r.horton.successive) {
    // strahler is the lower order of the pair; hortonratios.csv writes the next one beside it.
    j.open().value("strahler", static_cast<int64_t>(o.order)).value("rb", o.Rb).value("rl", o.Rl);
    j.value("ra", o.Ra).value("rs", o.Rs).close();
  }
  j.close(']');
  j.close();

  j.open("slope_area");
  j.value("theta_ref", s.thetaRef).value("bin_width_decades", s.binWidth).value("bin_min_count", static_cast<int64_t>(s.binMinCount));
  j.value("resamples", static_cast<int64_t>(s.resamples)).value("seed", static_cast<int64_t>(s.seed));
  j.value("slope_floor_m_per_m", s.slopeFloor);
  j.value("min_bins", static_cast<int64_t>(s.rules.minBins)).value("min_points", s.rules.minPoints);
  // One setting serves both windows: a distance along the channel, where 0 means the two
  // neighbouring points, or a drop in elevation. window_length_m has to be read together with
  // slope_window.
  j.string("slope_window", s.window == SlopeWindow::Distance ? "distance" : "drop").value("window_length_m", s.windowLength);
  fitJson(j, "channel_points", r.points);
  if (r.hasPairs) {
    j.string("pairs_file", s.pairsFile).value("pairs_min_area_m2", r.pairsMinArea);
    fitJson(j, "tamrick_pairs", r.pairs);
  } else {
    j.null("tamrick_pairs");
  }
  j.close();

  j.open("chi");
  // With a reference area of 1 the factor a0^theta is 1 for any theta, so the slope of elevation
  // against chi is ksn itself, which is how lineJson labels it.
  j.value("a0_m2", 1.0).value("theta_ref", s.thetaRef);
  lineJson(j, "at_theta_ref", r.ksnRef);
  j.value("scan_min", s.thetaMin).value("scan_max", s.thetaMax).value("scan_step", s.thetaStep);
  j.value("best_theta", orNaN(r.concavity.valid, r.concavity.best));
  lineJson(j, "at_best_theta", r.ksnBest);
  j.close();

  if (r.hasSubbasins) {
    j.value("basin_strahler", static_cast<int64_t>(s.basinOrder));
    j.open("subbasins", '[');
    for (const SubbasinRow& b : r.subbasins) {
      j.open().value("basin_id", static_cast<int64_t>(b.number)).value("cell_count", b.cells).value("area_m2", b.area);
      j.open("stream_count_by_strahler", '[');
      for (const int64_t c : b.streamsByOrder) j.value({}, c);
      j.close(']');
      // Only theta and ksn of the subbasin fit go into the summary; ks and r2 are in
      // subbasins.csv.
      j.value("theta", orNaN(b.fit.valid, b.fit.theta)).value("ksn", orNaN(b.fit.valid, b.fit.ksn));
      j.value("n", b.fit.n).value("complete", b.complete);
      reason(j, b.fit.reason);
      j.close();
    }
    j.close(']');
  } else {
    j.null("subbasins");
  }
  j.close();
  return j.text() + "\n";
}

namespace {

// Appends to a table the caller has opened and will close, so that both sample sources can share
// one file, told apart by the first column.
void binsCsv(Csv& csv, const char* source, const SlopeAreaFit& f) {
  for (const AreaBin& b : f.bins) csv.row(source, b.index, b.count, b.medianArea, b.medianSlope, b.used);
}

void profileCsv(const std::string& path, const std::vector<ProfileRow>& rows) {
  Csv csv(path, "stream_id,distance_m,elevation_m,area_m2,chi_m,slope_m_per_m");
  for (const ProfileRow& p : rows) csv.row(p.stream, p.distance, p.elevation, p.area, p.chi, p.slope);
  csv.close();
}

}  // namespace

void checkNameFits(const std::string& path, const std::string& what) {
  const std::filesystem::path p(path);
  // A bare file name has no parent, and its limit is that of the current folder.
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
  // A folder that cannot be asked is left to the creation, which names its reason.
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 both for no limit and for an error, and either way the name passes here.
  // The size is in bytes, as the limit is, so accented letters in UTF-8 count more than once.
  // Where the limit is 255, a name of 256 bytes is refused.
  if (most > 0 && p.filename().string().size() > static_cast<size_t>(most))
    throw Fatal("Cannot create " + what + " '" + path + "': " + std::strerror(ENAMETOOLONG));
}

// This list, the checks and the writing in writeResults must be changed together when a table is
// added. Endings are joined to the stem without a separator: "out/a_" gives "out/a_horton.csv".
// The subbasin table is decided by the setting here, by the results there.
std::vector<std::string> outputFiles(const Settings& s) {
  std::vector<std::string> files;
  for (const char* ending : {"horton.csv", "hortonratios.csv", "streams.csv", "links.csv", "slopearea.csv",
                             "concavity.csv", "mainstem.csv", "profiles.csv", "stats.json"})
    files.push_back(s.outputStem + ending);
  if (s.basinOrder >= 0) files.push_back(s.outputStem + "subbasins.csv");
  return files;
}

void writeResults(const Settings& s, const Results& r) {
  const std::string& stem = s.outputStem;
  // Every name first, so that a name that cannot be made leaves no part of the set.
  for (const char* ending : {"horton.csv", "hortonratios.csv", "streams.csv", "links.csv", "slopearea.csv",
                             "concavity.csv", "mainstem.csv", "profiles.csv"})
    checkNameFits(stem + ending, "table");
  // Checked only when the table will be written, so its longer name cannot stop a run that does
  // not need it.
  if (r.hasSubbasins) checkNameFits(stem + "subbasins.csv", "table");
  checkNameFits(stem + "stats.json", "summary");
  {
    Csv csv(stem + "horton.csv", "strahler,stream_count,total_length_m,mean_length_m,mean_area_m2,mean_slope_m_per_m,mean_drop_m");
    for (const OrderFigures& o : r.horton.orders)
      csv.row(o.order, o.count, o.totalLength, o.meanLength, o.meanArea, o.meanSlope, o.meanDrop);
    csv.close();
  }
  {
    Csv csv(stem + "hortonratios.csv", "strahler,next_strahler,rb,rl,ra,rs");
    for (const SuccessiveRatios& o : r.horton.successive) csv.row(o.order, o.order + 1, o.Rb, o.Rl, o.Ra, o.Rs);
    csv.close();
  }
  {
    Csv csv(stem + "streams.csv", "stream_id,strahler,top_link,bottom_link_id,length_m,drop_m,area_m2,slope_m_per_m,ksn,ksn_r2,ksn_point_count");
    for (size_t i = 0; i < r.streams.size(); ++i) {
      const StreamFigures& f = r.streams[i];
      // Stream numbers start at 1: the stream at index 0 is number 1, and its fit lies at index 1
      // of the steepness list. Dropping the + 1 would give each stream its neighbour's ksn.
      const LineFit& k = r.steepnessRef.streams[i + 1];
      // The slope is the whole drop over the whole length, so 12 m over 400 m gives 0.03. A stream
      // without length gets NaN, hence an empty field instead of a division by zero.
      csv.row(static_cast<int64_t>(i + 1), f.order, f.firstLink, f.lastLink, f.length, f.drop, f.area,
              f.length > 0 ? f.drop / f.length : std::nan(""), orNaN(k.valid, k.slope), orNaN(k.valid, k.r2), k.n);
    }
    csv.close();
  }
  {
    // The run's downstream network link names it, as in netexport's links layer.
    Csv csv(stem + "links.csv", "link_id,top_link,downstream_link_id,strahler,stream_id,ksn,ksn_r2,ksn_point_count");
    // Runs of the subnetwork are numbered from 1 to IT inclusive, and the steepness, order and
    // stream lists are read by that same number.
    for (int32_t k = 1; k <= r.sub.IT; ++k) {
      const size_t ki = static_cast<size_t>(k);
      const LineFit& f = r.steepnessRef.links[ki];
      // A parent of 0 marks the run at the outlet, with nothing downstream; -1 is written for it,
      // and the subnetwork is not read at 0.
      const int32_t parent = r.sub[k].parent;
      csv.row(r.sub[k].downLink, r.sub[k].upLink, parent == 0 ? -1 : r.sub[parent].downLink, r.channel.order[ki],
              r.channel.streamOf[ki], orNaN(f.valid, f.slope), orNaN(f.valid, f.r2), f.n);
    }
    csv.close();
  }
  {
    Csv csv(stem + "slopearea.csv", "sample_source,bin_index,sample_count,median_area_m2,median_slope_m_per_m,bin_used");
    binsCsv(csv, "channel_points", r.points);
    if (r.hasPairs) binsCsv(csv, "tamrick_pairs", r.pairs);
    csv.close();
  }
  {
    Csv csv(stem + "concavity.csv", "theta,misfit_m");
    // theta and misfit are parallel lists, read by one index; misfit must be at least as long.
    for (size_t i = 0; i < r.concavity.theta.size(); ++i) csv.row(r.concavity.theta[i], r.concavity.misfit[i]);
    csv.close();
  }
  profileCsv(stem + "mainstem.csv", r.mainStem);
  profileCsv(stem + "profiles.csv", r.profiles);
  if (r.hasSubbasins) {
    std::string header = "basin_id,cell_count,area_m2,complete";
    // The number of order columns is taken from the first subbasin, so the others must hold as
    // many counts. Three orders add stream_count_strahler_1 to _3; without subbasins the file is a
    // heading with no order columns.
    const size_t orders = r.subbasins.empty() ? 0 : r.subbasins.front().streamsByOrder.size();
    for (size_t o = 1; o <= orders; ++o) header += ",stream_count_strahler_" + std::to_string(o);
    header += ",theta,ks,ksn,r2,bin_count,reason";
    Csv csv(stem + "subbasins.csv", header);
    for (const SubbasinRow& b : r.subbasins) {
      // Joined by hand because row() fixes its number of fields at compile time, while the order
      // counts vary from run to run. The sequence must follow the header built above.
      std::string line = number(static_cast<int64_t>(b.number)) + "," + number(b.cells) + "," + number(b.area) + "," +
                         (b.complete ? "true" : "false");
      for (const int64_t c : b.streamsByOrder) line += "," + number(c);
      const bool v = b.fit.valid;
      // The reason goes in unquoted as the last field, so a fit's reason must hold no comma, quote
      // or line end.
      line += "," + number(orNaN(v, b.fit.theta)) + "," + number(orNaN(v, b.fit.ks)) + "," +
              number(orNaN(v, b.fit.ksn)) + "," + number(orNaN(v, b.fit.r2)) + "," + number(b.fit.n) + "," +
              b.fit.reason;
      csv.joined(line);
    }
    csv.close();
  }
  // The summary comes last: if writing a table throws, stats.json is not opened and one from an
  // earlier run stays as it was.
  OutputFile json(stem + "stats.json", OutputFile::Mode::Replace, "summary");
  json.write(summaryJson(s, r));
  json.close();
}

namespace {

// Rounded to four significant digits for reading, 0.456789 as 0.4568; the files keep full
// precision.
std::string g(double v, bool valid = true) {
  if (!valid || !std::isfinite(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string ci(const Interval& iv) { return iv.valid ? "[" + g(iv.low) + ", " + g(iv.high) + "]" : "[-]"; }

void fitLine(std::ostream& out, const char* what, const SlopeAreaFit& f, double thetaRef) {
  const PowerLawWithIntervals& b = f.binned;
  out << what << " (" << f.samples << " pairs, binned medians): ";
  // A reason replaces the figures altogether. The binned and the all-pairs fit are tested
  // separately, so one line may show numbers while the other tells why it has none.
  if (!b.fit.reason.empty())
    out << b.fit.reason << "\n";
  else
    out << "theta " << g(b.fit.theta, b.fit.valid) << " " << ci(b.theta) << ", ks " << g(b.fit.ks, b.fit.valid) << " "
        << ci(b.ks) << ", ksn(" << g(thetaRef) << ") " << g(b.fit.ksn, b.fit.valid) << " " << ci(b.ksn) << ", r2 "
        << g(b.fit.r2, b.fit.valid) << "\n";
  const PowerLawWithIntervals& a = f.all;
  out << "  all pairs: ";
  if (!a.fit.reason.empty())
    out << a.fit.reason << "\n";
  else
    out << "theta " << g(a.fit.theta, a.fit.valid) << " " << ci(a.theta) << ", ks " << g(a.fit.ks, a.fit.valid) << " "
        << ci(a.ks) << ", r2 " << g(a.fit.r2, a.fit.valid) << "\n";
}

// A chi line's steepness, or why there is none.
std::string steepness(const LineFit& f) { return f.reason.empty() ? g(f.slope, f.valid) : "- (" + f.reason + ")"; }

}  // namespace

void printSummary(const Settings& s, const Results& r, std::ostream& out) {
  const Horton& h = r.horton;
  // The highest order is the length of the list of orders, which holds as long as that list runs
  // from 1 without gaps.
  out << "netstats: " << r.sub.IT << " links, magnitude " << r.sub.N << ", " << r.streams.size()
      << " streams, highest order " << h.orders.size() << "\n";
  out << "Horton ratios (orders 1-" << h.fittedOrders << "): Rb " << g(h.Rb.value, h.Rb.valid) << " (r2 "
      << g(h.Rb.r2, h.Rb.valid) << "), Rl " << g(h.Rl.value, h.Rl.valid) << " (r2 " << g(h.Rl.r2, h.Rl.valid)
      << "), Ra " << g(h.Ra.value, h.Ra.valid) << " (r2 " << g(h.Ra.r2, h.Ra.valid) << "), Rs "
      << g(h.Rs.value, h.Rs.valid) << " (r2 " << g(h.Rs.r2, h.Rs.valid) << ")\n";
  fitLine(out, "Slope-area, network points", r.points, s.thetaRef);
  if (r.hasPairs) fitLine(out, "Slope-area, tamrick pairs", r.pairs, s.thetaRef);
  out << "Chi: ksn(" << g(s.thetaRef) << ") " << steepness(r.ksnRef) << "; best concavity "
      << g(r.concavity.best, r.concavity.valid) << ", ksn " << steepness(r.ksnBest) << "\n";
  if (r.hasSubbasins) out << "Subbasins: " << r.subbasins.size() << "\n";
  // Bound to link 0 as in summaryJson, because the recorded count belongs to the outlet's whole
  // basin. A count of -1, not recorded, prints no warning.
  if (r.source.edgeCells > 0 && s.link_no == 0)
    out << "Warning: the basin of the outlet touches the edge of the data at " << r.source.edgeCells
        << " cells (" << r.source.record << "): its area and the figures drawn from it may be incomplete\n";
  out << "Tables in " << s.outputStem << "*.csv, summary in " << s.outputStem << "stats.json\n";
}

}  // namespace ct::netstats
