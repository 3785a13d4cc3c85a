#pragma once
// OpenEXR's output stream over a pending file, at the positions OpenEXR asks
// for. A failure is kept by the file too: OpenEXR swallows errors raised
// while it closes a file.
#include <ImfIO.h>

#include "lib/plate/pending_file.h"

class PendingStream : public Imf::OStream {
  public:
    explicit PendingStream(PendingFile& file) : Imf::OStream(file.path()), file_(file) {}

    void write(const char c[], int n) override {
        if (!file_.write_at(c, size_t(n), pos_)) throw file_.failure(file_.error());
        pos_ += uint64_t(n);
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t pos) override { pos_ = pos; }

  private:
    PendingFile& file_;
    uint64_t pos_ = 0;
};
