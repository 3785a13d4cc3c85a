#pragma once
// Long work (a render, a map) run off the interpreter lock while Python keeps
// answering Ctrl-C, and the warnings it reports handed to Python's warnings.
#include <pybind11/pybind11.h>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

// nocteva.Warning, a UserWarning: what a render reports but does not stop for.
extern PyObject* warning_category;

// Warnings of a render, kept while it runs without the interpreter lock and
// handed to Python's warnings afterwards, where they can be filtered or made
// errors.
class WarningList {
  public:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        texts_.push_back(text);
    }
    void issue(PyObject* category) {
        for (const std::string& t : texts_)
            if (PyErr_WarnEx(category, t.c_str(), 1) < 0) throw py::error_already_set();
    }

  private:
    std::mutex lock_;
    std::vector<std::string> texts_;
};

// Runs the job on a thread of its own while the calling thread, the
// interpreter lock released, wakes now and then for Python's signal handlers
// (they run only while the main thread runs Python code). When one raises (a
// Ctrl-C's KeyboardInterrupt), the frame is stopped and the exception is kept
// in signalled, to be raised once the render has ended. Returns the render's
// own failure, if any.
std::exception_ptr run_minding_signals(const std::function<void()>& work,
                                       std::optional<py::error_already_set>& signalled);
