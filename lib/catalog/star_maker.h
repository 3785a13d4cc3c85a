#pragma once
// The checks and conversions every catalogue reader shares: positions and
// magnitudes to a star record, the magnitude filter, and skipping bad stars.
#include <string>
#include <string_view>

#include "lib/catalog/catalog_import.h"

class StarMaker {
  public:
    StarMaker(const std::string& file, const ImportOptions& o, ImportResult& r, StarSink& sink)
        : file(file), opt(o), result(r), sink(sink), colors(o.columns.color_index) {}

    const std::string& file;
    const ImportOptions& opt;
    ImportResult& result;
    StarSink& sink;
    StarColorTable colors;

    [[noreturn]] void fail(long line, long column, const std::string& what) const {
        throw UserError(file, line, column, what);
    }

    // Right ascension in degrees or hours, within [lo, hi], to a longitude in [0, 360).
    double longitude(double ra, RaUnit unit, double lo, double hi, long line, long col) const;
    double latitude(double dec, long line, long col) const;
    // False when the magnitude range leaves the star out.
    bool luminance(double mag, long line, long col, float& out) const;
    // Hands the star on; its luminance, the visual flux its magnitude gave, becomes
    // the record's luminance for its colour.
    void emit(CatalogStar& s, bool in_range, bool colored);

    // Runs `make`, which reads one star and emits it. With skip_invalid, a star
    // that fails with an error placed on a line is counted and left out.
    template <typename Make>
    void one_star(Make make) {
        try {
            make();
        } catch (const UserError& e) {
            if (!opt.skip_invalid || e.line == 0) throw;
            skipped(e);
        }
    }

    static std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

  private:
    void skipped(const UserError& e);
};

// A catalogue value quoted in a message, cut short when long.
std::string shown(std::string_view text);
