// Run records: JSON through nlohmann/json, SHA-256 through OpenSSL's EVP.
#include "common/record.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/stat.h>

#include "common/fatal.h"
#include "common/output.h"

namespace ct {

namespace {

// One megabyte (1048576 bytes), the limit for a run record and for the text of a coordinate system
// file.
constexpr size_t kMaxRecord = size_t{1} << 20;

// Lets a unique_ptr own the digest context, so that each early return in sha256OfFile frees it.
struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// UTC in whole seconds; the text takes 20 characters and a null, well within the buffer.
std::string isoTime(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&s, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

// Hashes the files side by side, then builds the list in the order of names. Each thread writes
// only its own element of hashes, which has its full size beforehand and is not resized, so the
// threads need no lock.
RecordJson files(const std::vector<std::string>& names) {
  std::vector<std::string> hashes(names.size());
  std::vector<std::thread> threads;
  // One thread a file: a tool writes a handful, of very different sizes.
  for (size_t k = 0; k < names.size(); ++k) {
    try {
      threads.emplace_back([&, k] { hashes[k] = sha256OfFile(names[k]); });
    } catch (const std::system_error&) {
      // No thread could be started, so this file is hashed here, while those already started go
      // on.
      hashes[k] = sha256OfFile(names[k]);
    }
  }
  // All hashes must be finished before the loop below reads them.
  for (std::thread& t : threads) t.join();
  RecordJson out = RecordJson::array();
  for (size_t k = 0; k < names.size(); ++k) {
    struct stat st{};
    const bool there = ::stat(names[k].c_str(), &st) == 0 && S_ISREG(st.st_mode);
    RecordJson f = RecordJson::object();
    f["name"] = names[k];
    f["size_bytes"] = there ? RecordJson(static_cast<uint64_t>(st.st_size)) : RecordJson(nullptr);
    // A regular file that could not be read keeps its size but gets a null hash.
    f["sha256"] = there && !hashes[k].empty() ? RecordJson(hashes[k]) : RecordJson(nullptr);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

// Reads the file in pieces of one megabyte, so memory use does not grow with its size. Any failure
// to open, read or digest gives the empty string, which files() turns into null.
std::string sha256OfFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileClose> fp(std::fopen(path.c_str(), "rb"));
  if (!fp) return {};
  std::unique_ptr<EVP_MD_CTX, EvpFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
  size_t n;
  while ((n = std::fread(buffer.get(), 1, 1 << 20, fp.get())) > 0)
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), n) != 1) return {};
  // fread returns 0 both at the end and on an error; without this test a partly read file would
  // get the hash of its first part.
  if (std::ferror(fp.get())) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < length; ++k) {
    // High half first, two digits a byte: 0xa5 gives "a5", and the 32 bytes of a SHA-256 give 64
    // characters.
    out += hex[digest[k] >> 4];
    out += hex[digest[k] & 15];
  }
  return out;
}

// The ordered JSON type keeps the keys as inserted, so the order of these assignments is the order
// in the written record.
RecordJson recordJson(const RunRecord& r) {
  RecordJson j = RecordJson::object();
  j["tool"] = r.tool;
  j["version"] = CT_VERSION;
  j["command_line"] = r.commandLine;
  j["start_time"] = isoTime(r.start);
  // Taken before the files are hashed below, so the duration leaves out the hashing of inputs and
  // outputs.
  const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - r.start).count();
  // Rounded to milliseconds: 1.23456 becomes 1.235.
  j["duration_s"] = std::round(seconds * 1000) / 1000;
  j["settings"] = r.settings;
  j["inputs"] = files(r.inputs);
  j["outputs"] = files(r.outputs);
  j["crs"] = r.crs.empty() ? RecordJson(nullptr) : RecordJson(r.crs);
  j["warnings"] = r.warnings;
  j["results"] = r.results;
  RecordJson units = RecordJson::object();
  units["duration_s"] = "s";
  units["size_bytes"] = "bytes";
  // The tool's own units come after the two common ones, and replace them where a key is the same.
  for (const auto& [key, unit] : r.units.items()) units[key] = unit;
  j["units"] = units;
  return j;
}

void writeRunRecord(const std::string& path, const RunRecord& record) {
  // The outputs are hashed by name here, so they must be closed and in their final place before
  // this call. The text is complete before the record's file is opened.
  const std::string text = recordJson(record).dump(2) + "\n";
  OutputFile out(path, OutputFile::Mode::Replace, "run record");
  out.write(text);
  out.close();
}

RecordJson networkSource(const std::string& linkFile) {
  const std::string suffix = "tree.dat";
  // The size is compared first, as the subtraction would wrap for a name shorter than the suffix.
  if (linkFile.size() < suffix.size() || linkFile.compare(linkFile.size() - suffix.size(), suffix.size(), suffix) != 0)
    return nullptr;
  const std::string name = linkFile.substr(0, linkFile.size() - suffix.size()) + "demnet.json";
  // For "out/jbtree.dat" this reads "out/jbdemnet.json". A missing record gives null below, but
  // one that cannot be read or is no JSON object throws from readRunRecord.
  const std::optional<RecordJson> j = readRunRecord(name);
  if (!j || j->value("tool", "") != "demnet") return nullptr;
  // A record of another shape than expected carries what it holds.
  const RecordJson settings = j->value("settings", RecordJson::object());
  const RecordJson basin = j->value("results", RecordJson::object()).value("basin", RecordJson::object());
  RecordJson s = RecordJson::object();
  s["record"] = name;
  // A setting the record lacks is entered as null, so these six keys are present in the result.
  for (const char* key : {"dem", "threshold_cells", "area", "fill", "outlet", "clip"})
    s[key] = settings.value(key, RecordJson());
  s["basin_complete"] = basin.value("complete", RecordJson());
  s["edge_cells"] = basin.value("edge_cells", RecordJson());
  return s;
}

std::string recordBeside(const std::string& output, const std::string& linkFile, const std::string& tool) {
  const std::string suffix = "tree.dat";
  // Only the file name of the link file counts; the folder comes from the output. A name without
  // the suffix is kept whole, its extension included.
  std::string stem = std::filesystem::path(linkFile).filename().string();
  if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
    stem.resize(stem.size() - suffix.size());
  // An output GDAL writes elsewhere than to a file here (/vsimem/, /vsizip/)
  // leaves nothing on the disk, and no record either.
  if (output.rfind("/vsi", 0) == 0) return {};
  // An output without a folder gives a bare record name, in the working directory.
  return (std::filesystem::path(output).parent_path() / (stem + tool + ".json")).string();
}

// Text past the limit is cut off without an error, unlike in readRunRecord, which refuses a file
// that is too large.
std::string crsText(const std::string& prjFile) {
  std::unique_ptr<std::FILE, FileClose> fp(std::fopen(prjFile.c_str(), "rb"));
  if (!fp) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0 && text.size() < kMaxRecord) text.append(buffer, n);
  return text;
}

std::optional<RecordJson> readRunRecord(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file or folder counts as no record; any other failure, such as a folder that
    // may not be searched, is an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Fatal("Cannot read the run record '" + path + "': " + std::strerror(errno));
  }
  // Tested before opening, since opening a named pipe could block.
  if (!S_ISREG(st.st_mode)) throw Fatal("The run record '" + path + "' is not a regular file");
  if (static_cast<size_t>(st.st_size) > kMaxRecord)
    throw Fatal("The run record '" + path + "' holds more than " + std::to_string(kMaxRecord) + " bytes");
  std::unique_ptr<std::FILE, FileClose> fp(std::fopen(path.c_str(), "rb"));
  if (!fp) throw Fatal("Cannot read the run record '" + path + "': " + std::strerror(errno));
  // One byte more than the limit, so that a file that grew after stat() shows up as n > kMaxRecord
  // instead of being silently cut.
  std::string text(kMaxRecord + 1, '\0');
  const size_t n = std::fread(text.data(), 1, text.size(), fp.get());
  if (std::ferror(fp.get()) || n > kMaxRecord) throw Fatal("Cannot read the run record '" + path + "'");
  text.resize(n);
  // With exceptions turned off, a syntax error gives a discarded value, which the next line turns
  // into a Fatal naming the file.
  RecordJson j = RecordJson::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Fatal("The run record '" + path + "' is not a JSON object");
  return j;
}

}  // namespace ct
