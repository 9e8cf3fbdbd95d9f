# The libraries that the programs open at run time (libs/image/codecs/LazyLibrary.h) rather than
# link, so that dpkg-shlibdeps cannot see them: "NAME|soname|Debian package|name in the About
# box" each. This one list
# gives the lazy loader its file names (the generated header lumora/RuntimeLibraries.h, where
# NAME becomes LUMORA_<NAME>_LIBRARY) and the Debian packages their Depends, so that the two
# cannot drift apart. A new soname (another Debian release) changes both here.
set(LUMORA_RUNTIME_LIBRARIES
    "TIFF|libtiff.so.6|libtiff6|libtiff"
    "HEIF|libheif.so.1|libheif1|libheif"
    "JXL|libjxl.so.0.7|libjxl0.7|libjxl"
    "JXL_THREADS|libjxl_threads.so.0.7|libjxl0.7|libjxl"
    "RAW|libraw_r.so.20|libraw20|LibRaw")

set(LUMORA_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)

set(_defines "")
set(_entries "")
set(LUMORA_RUNTIME_PACKAGES "")
foreach(_library IN LISTS LUMORA_RUNTIME_LIBRARIES)
  string(REPLACE "|" ";" _fields "${_library}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _soname)
  list(GET _fields 2 _package)
  list(GET _fields 3 _shown)
  string(APPEND _defines "#define LUMORA_${_name}_LIBRARY \"${_soname}\"\n")
  string(APPEND _entries "    {\"${_name}\", \"${_soname}\", \"${_package}\", \"${_shown}\"},\n")
  list(APPEND LUMORA_RUNTIME_PACKAGES ${_package})
endforeach()
list(REMOVE_DUPLICATES LUMORA_RUNTIME_PACKAGES)

file(CONFIGURE OUTPUT ${LUMORA_GENERATED_INCLUDE_DIR}/lumora/RuntimeLibraries.h
     CONTENT "#pragma once

// Generated from cmake/RuntimeLibraries.cmake: the libraries that the programs open at run
// time, and the Debian package that holds each (in the packages' Depends).

${_defines}
namespace Tq::Image {

struct RuntimeLibrary {
    const char* name;
    const char* soname;
    const char* debianPackage;
    const char* aboutName;  // as the About box lists its version
};

inline constexpr RuntimeLibrary kRuntimeLibraries[] = {
${_entries}};

}  // namespace Tq::Image
" @ONLY)
unset(_defines)
unset(_entries)
