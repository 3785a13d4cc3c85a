// The nocteva Python module: frames through the render command's host loop,
// the sky over a site, star databases as NumPy views of their mappings,
// catalogue import, synthesis and merging, and whole-sky maps.
#include <pybind11/pybind11.h>

#include "base/xception.h"
#include "python/bindings.h"
#include "python/running.h"

PYBIND11_MODULE(nocteva, m) {
    m.doc() =
        "Nocteva star fields: render frames of the ZozovodAV node, read star databases, "
        "import catalogues.";
    // Failures of a render, a database or an import, with the program's messages.
    static py::exception<Xception> error(m, "Error", PyExc_RuntimeError);
    warning_category = PyErr_NewExceptionWithDoc(
        "nocteva.Warning",
        "What a render reports but does not stop for (a missing database, a stretched film "
        "back, a warning of the node).",
        PyExc_UserWarning, nullptr);
    if (!warning_category) throw py::error_already_set();
    m.attr("Warning") = py::handle(warning_category);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Xception& e) {
            error(e.text().c_str());
        }
    });

    bind_frames(m);
    bind_sky(m);
    bind_maps(m);
    bind_databases(m);
}
