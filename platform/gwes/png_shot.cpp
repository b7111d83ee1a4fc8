// Screen shots as PNG files through libpng: 8-bit RGB, one row of the screen per PNG row.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "screen.h"

namespace gwes::screen {
namespace {

// Closes the stream on whatever way out WritePng takes; code that closes it by hand must set f to
// null, or it would be closed twice.
struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) fclose(f);
  }
};

}  // namespace

// Writes to path plus ".tmp" and renames that over path as the last step, so a failed write leaves
// an earlier file at path as it was.
bool WritePng(const std::string& path, const gdi::Surface& frame, std::string* error) {
  std::string temp = path + ".tmp";
  File out;
  out.f = fopen(temp.c_str(), "wb");
  if (!out.f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    unlink(temp.c_str());
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  // Built before setjmp, so a jump back out of libpng does not skip the vector's destructor.
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  // libpng reports a write error by jumping back here, where setjmp then returns nonzero;
  // png_init_io and the writing calls below rely on this.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(out.f);
    out.f = nullptr;
    unlink(temp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  png_init_io(png, out.f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    // The stride counts pixels, not bytes, because it is added to a pointer to 32-bit words.
    const uint32_t* src = frame.pixels + static_cast<size_t>(y) * frame.stride;
    for (int x = 0; x < frame.width; ++x) {
      // A pixel 0x00112233 becomes the bytes 11, 22, 33; the top byte is dropped.
      row[x * 3] = static_cast<png_byte>(src[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The data is forced to disk before the rename gives it its final name.
  bool flushed = fflush(out.f) == 0 && fsync(fileno(out.f)) == 0;
  bool closed = fclose(out.f) == 0;
  out.f = nullptr;
  if (!flushed || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// The outputs are set only on success; on failure only *error changes.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
  std::vector<uint32_t> data(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr)) {
    *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // Clears alpha, so 0xFF112233 becomes 0x00112233 and pixels compare by colour alone.
  for (uint32_t& p : data) p &= 0x00FFFFFFu;
  *pixels = std::move(data);
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

}  // namespace gwes::screen
