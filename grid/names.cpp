// nameadd, readline and eol.
#include <cstring>
#include <string>

#include "common/parse.h"
#include "grid/grid.h"

static_assert(GRID_NAME_BUFFER == ct::kNameBuffer, "one name buffer size for the C functions and their checks");

extern "C" int nameadd(char* dest, const char* prefix, const char* suffix) {
  const size_t plen = std::strlen(prefix);
  const size_t slen = std::strlen(suffix);
  if (plen + slen >= GRID_NAME_BUFFER) ct::nameTooLong(plen + slen, prefix);
  const char* dot = std::strrchr(prefix, '.');
  const size_t n = dot ? static_cast<size_t>(dot - prefix) : plen;
  // dest may be the prefix's own buffer, so the tail is moved first.
  std::memmove(dest + n + slen, prefix + n, plen - n + 1);
  std::memmove(dest, prefix, n);
  std::memcpy(dest + n, suffix, slen);
  return static_cast<int>(n);
}

extern "C" int readline(std::FILE* fp, char* buf) {
  // Unlocked reads: the programs are single-threaded, and a line of a large
  // file costs one call per character.
  // One position is kept for the terminator, so a line of 4096 or more
  // characters comes in pieces of 4095.
  int c = 0;
  for (int i = 0; i < GRID_NAME_BUFFER - 1; ++i) {
    c = getc_unlocked(fp);
    if (c == EOF) {
      buf[i] = '\0';
      return -1;
    }
    if (c == '\n') {
      buf[i] = '\0';
      return 0;
    }
    if (c == '\r') {
      const int next = getc_unlocked(fp);
      if (next == '\n') {
        buf[i] = '\0';
        return 0;
      }
      if (next != EOF) std::ungetc(next, fp);
    }
    buf[i] = static_cast<char>(c);
  }
  buf[GRID_NAME_BUFFER - 1] = '\0';
  return c;
}

extern "C" void eol(std::FILE* fp) {
  int c;
  while ((c = std::getc(fp)) != EOF)
    if (c == '\n') return;
  std::fseek(fp, -1, SEEK_CUR);
}

namespace ct {

std::string nameAdd(const std::string& prefix, const std::string& suffix, int* stem) {
  if (prefix.size() + suffix.size() >= GRID_NAME_BUFFER) ct::nameTooLong(prefix.size() + suffix.size(), prefix);
  char buf[GRID_NAME_BUFFER];
  const int n = nameadd(buf, prefix.c_str(), suffix.c_str());
  if (stem) *stem = n;
  return buf;
}

std::string stemName(const std::string& prefix, int stem, const std::string& ending) {
  std::string name = prefix.substr(0, static_cast<size_t>(stem)) + ending;
  if (name.size() >= GRID_NAME_BUFFER) ct::nameTooLong(name.size(), name);
  return name;
}

}  // namespace ct
