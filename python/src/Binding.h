// Shared pieces of the extension module: the library error carried to Python as
// tavrin.Error, and images taken from numpy arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace tavrin::python {

// A result code of one of the libraries; the module turns it into tavrin.Error.
struct LibraryError {
    std::string domain;   // "tavrin" (Tavrin_* codes) or "gallery" (TavrinGallery_* codes)
    std::int64_t code;
    std::string name;     // the code's symbolic name, e.g. "TAVRIN_ERR_EXTRACTION"
    std::string message;
};

// Throws the LibraryError of a Tavrin_* result code.
[[noreturn]] void Fail(std::uint32_t code, const std::string &what);

// An 8-bit grey image: a 2-D uint8 array, rows top to bottom, kept alive by keep.
struct Image {
    pybind11::object keep;
    const std::uint8_t *pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Checks dtype and shape (a LibraryError with TAVRIN_ERR_BAD_ARGUMENT otherwise); a strided
// array is copied into rows without gaps.
Image ImageOf(const pybind11::object &array);

void BindCore(pybind11::module_ &m);
void BindGallery(pybind11::module_ &m);

}  // namespace tavrin::python
