# Turns a compiled .res container (RES) into a C++ source (OUT) that holds its bytes and registers them
# with coredll when the module that links it is loaded, and forgets them when it is unloaded.
# Run as: cmake -DRES=file.res -DOUT=file.cpp -P embed_res.cmake
if(NOT RES OR NOT OUT)
  message(FATAL_ERROR "embed_res: RES and OUT are required")
endif()
file(READ ${RES} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's expressions have no repeat counts).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${RES} NAME)
file(WRITE ${OUT}.tmp
"// Generated from ${name} by tools/rc/embed_res.cmake; do not edit.
#include <stddef.h>

namespace coredll {
bool RegisterModuleResources(const void* anchor, const unsigned char* bytes, size_t size);
void UnregisterModuleResources(const void* anchor);
}  // namespace coredll

namespace {

// DWORD-aligned like the container's entries, so resource data can be read as 16- and 32-bit words.
alignas(4) const unsigned char kResources[] = {
    ${bytes}0x00};  // one spare byte keeps an empty container a valid array
constexpr size_t kResourcesSize = ${size};

// The array itself is the anchor: its address lies in this module's image.
struct Registration {
  Registration() { coredll::RegisterModuleResources(kResources, kResources, kResourcesSize); }
  ~Registration() { coredll::UnregisterModuleResources(kResources); }
} registration;

}  // namespace
")
# Only a changed source makes the target rebuild.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
