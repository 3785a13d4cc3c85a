#pragma once
// A problem with a catalogue or a command line, told the way the user needs
// it: "FILE:LINE:COLUMN: what is wrong". No source location of our own is
// appended: the place that matters is in the user's file.
#include <string>

#include "base/xception.h"

class CatalogError : public Xception {
  public:
    std::string file;
    long line;    // 1-based; 0 when the problem is not tied to a line
    long column;  // 1-based; 0 when unknown
    std::string what;

    CatalogError(std::string file, long line, long column, std::string what)
        : file(std::move(file)), line(line), column(column), what(std::move(what)) {}
    explicit CatalogError(std::string what) : line(0), column(0), what(std::move(what)) {}

    String text() const override {
        std::string t;
        if (!file.empty()) {
            t = file;
            if (line > 0) {
                t += ":" + std::to_string(line);
                if (column > 0) t += ":" + std::to_string(column);
            }
            t += ": ";
        }
        t += what;
        return String(t.c_str());
    }
    void print() const override { display_error("error", text().c_str()); }
};
