// The map's background as an inline PNG: libpng writing into memory, then
// base64 for a data: URL.
#include <png.h>

#include <csetjmp>

#include "common/fatal.h"
#include "tools/netreport/netreport.h"

namespace ct::netreport {

namespace {

// libpng calls this with successive chunks of the file; the io pointer is the string that
// writeRows handed to png_set_write_fn, so the PNG grows in the caller's buffer.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// A string has nothing to flush, but a null pointer here would make libpng fall back on its stdio
// flush, which takes the io pointer for a FILE*.
void flushNothing(png_structp) {}

// libpng reports errors by longjmp: nothing here lives past setjmp but the
// arguments, which are never changed.
bool writeRows(png_structp png, png_infop info, const Image& image, png_bytep* rows, std::string* out) {
  // The direct call yields 0 and goes on; a later libpng error lands here again with a nonzero
  // value, and the false lets encodePng free the structs before it throws.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

std::string encodePng(const Image& image) {
  // The rows are read by pointer, so a buffer of the wrong size would be read past its end. The
  // factors are widened before multiplying, so the product is not formed in 32 bits.
  if (image.width <= 0 || image.height <= 0 || (image.channels != 2 && image.channels != 4) ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                 static_cast<size_t>(image.channels))
    throw Fatal("netreport: an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels cannot be encoded");
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    throw Fatal("netreport: out of memory encoding the map image");
  }
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  // Row r starts at r * stride: 300 pixels of 2 channels put row 1 at byte 600. libpng's row type
  // is not const, hence the cast.
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = const_cast<png_bytep>(image.pixels.data() + r * stride);
  const bool written = writeRows(png, info, image, rows.data(), &out);
  // Freed before the result is looked at, so that success and failure both release the structs; a
  // partly written string is dropped by the throw.
  png_destroy_write_struct(&png, &info);
  if (!written) throw Fatal("netreport: the map image could not be encoded");
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four digits: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The bytes go through uint8_t first: where char is signed, one above 127 would otherwise
    // extend its sign over the other bits.
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left: the missing ones count as zero bits and = fills the group, so "M"
  // gives TQ== and "Ma" gives TWE=.
  if (i < bytes.size()) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace ct::netreport
