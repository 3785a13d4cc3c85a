#pragma once
// A problem with what the user gave the program (a flag, a catalogue, a camera
// or knob file, an output path), told the way the user needs it:
// "FILE:LINE:COLUMN: what is wrong", or just the problem when no file is at
// fault. No source location of our own is appended: the place that matters
// is in the user's input. Every tools library throws this one type.
#include <string>

#include "base/xception.h"

class UserError : public Xception {
  public:
    std::string file;
    long line;    // 1-based; 0 when the problem is not tied to a line
    long column;  // 1-based; 0 when unknown
    std::string problem;

    UserError(std::string file, long line, long column, std::string problem)
        : file(std::move(file)), line(line), column(column), problem(std::move(problem)) {}
    explicit UserError(std::string problem) : line(0), column(0), problem(std::move(problem)) {}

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
        t += problem;
        return String(t.c_str());
    }
    void print() const override { display_error("error", text().c_str()); }
};
