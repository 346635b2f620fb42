// The compiled part of the tavrin package (tavrin._tavrin). The Python modules of the package
// give it its surface; this module only calls the libraries' public C interfaces.
#include <pybind11/pybind11.h>

#include "Binding.h"

namespace py = pybind11;

PYBIND11_MODULE(_tavrin, m) {
    m.doc() = "Compiled calls into libtavrin and libtavrin_gallery (use the tavrin package instead).";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const tavrin::python::LibraryError &e) {
            py::object error = py::module_::import("tavrin._errors").attr("Error");
            py::object value = error(e.code, e.name, e.message, e.domain);
            PyErr_SetObject(error.ptr(), value.ptr());
        }
    });
    tavrin::python::BindCore(m);
#ifdef TAVRIN_PYTHON_GALLERY
    tavrin::python::BindGallery(m);
#endif
}
