/*
 * Turns a delimited star table into stars: TextTable splits the stream into rows, the first row is
 * the header, and find_columns maps each column the options name to its place in that header.
 * Every later row then becomes one star in emit_row_star, which reads its cells through RowCells
 * and hands the numbers to StarMaker for conversion and emission. Errors are raised through
 * StarMaker::fail with the line and column of the cell at fault. Progress is reported about every
 * 8 MiB of input.
 */
#include "lib/catalog/table_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/catalog/number_field.h"
#include "lib/catalog/text_table.h"

namespace {

struct Column {
    const char* role;  // what the column is for, for messages
    const std::string* name;
    int index = -1;
};

// Where the header row puts each column the import reads; an index of -1
// means the column is not read.
struct TableLayout {
    Column ra, dec, mag, color, dist;
};

// An exact match on the trimmed name wins outright, even when other fields would match it apart
// from case.
int find_column(const TextTable& t, const std::string& name) {
    for (int i = 0; i < t.fields(); ++i)
        if (trim_blanks(t.field(i)) == name) return i;
    // Case differences are forgiven when they leave no doubt.
    int found = -1;
    for (int i = 0; i < t.fields(); ++i) {
        std::string_view f = trim_blanks(t.field(i));
        if (f.size() == name.size() &&
            std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            })) {
            // A second match apart from case makes the name ambiguous: with a header "vmag, VMAG"
            // the name "Vmag" finds no column.
            if (found >= 0) return -1;
            found = i;
        }
    }
    return found;
}

// Finds the named columns in the header row `t`.
TableLayout find_columns(const TextTable& t, const StarMaker& m) {
    const TableColumns& c = m.opt.columns;
    TableLayout l{{"right ascension", &c.ra},
                  {"declination", &c.dec},
                  {"magnitude", &c.mag},
                  {"colour index", &c.color},
                  {"distance", &c.distance}};
    // The header's names, joined as "RA, Dec, Vmag", so that a failed lookup can list what the
    // header does offer.
    std::string columns;
    for (int i = 0; i < t.fields(); ++i)
        columns += (i ? ", " : "") + std::string(trim_blanks(t.field(i)));
    for (Column* col : {&l.ra, &l.dec, &l.mag, &l.color, &l.dist}) {
        // Right ascension, declination and magnitude must be named; an unnamed colour or distance
        // column is simply not read.
        if (col->name->empty()) {
            if (col == &l.ra || col == &l.dec || col == &l.mag)
                m.fail(0, 0,
                       std::string("no column is named for the ") + col->role +
                           " (use a preset or the column flags)");
            continue;
        }
        // Without distances the distance column keeps index -1, so emit_row_star never reads it
        // even when it is named.
        if (col == &l.dist && !m.opt.distances) continue;
        col->index = find_column(t, *col->name);
        if (col->index < 0)
            m.fail(t.line(), 0,
                   "the header has no column '" + *col->name + "' for the " + col->role +
                       " (columns: " + columns + ")");
    }
    // The loop passes over an unnamed distance column without a word, so asking for distances is
    // checked here.
    if (m.opt.distances && l.dist.index < 0)
        m.fail(0, 0, "distances were asked for, but no distance column is named");
    return l;
}

// The cells of the current row, read as numbers and placed in messages.
class RowCells {
  public:
    RowCells(const TextTable& t, const StarMaker& m) : t(t), m(m) {}

    // Reads a numeric cell; false when it is empty (allowed only where `optional`).
    bool number(const Column& col, bool optional, double& v) const {
        // A row with fewer fields than the header is reported at the row's end, with 1-based field
        // numbers.
        if (col.index >= t.fields())
            m.fail(t.end_line(), t.end_column(),
                   "missing field '" + *col.name + "' (the row has " + std::to_string(t.fields()) +
                       " fields, the column is number " + std::to_string(col.index + 1) + ")");
        std::string_view f = t.field(col.index);
        // A cell of blanks alone counts as empty.
        if (trim_blanks(f).empty()) {
            if (optional) return false;
            fail(col, "empty field '" + *col.name + "'");
        }
        if (!parse_number(f, v))
            fail(col, "cannot read " + shown(f) + " as a number in column '" + *col.name + "'");
        return true;
    }
    long line(const Column& col) const { return t.line_of(col.index); }
    long column(const Column& col) const { return t.column_of(col.index); }
    std::string_view text(const Column& col) const { return t.field(col.index); }
    [[noreturn]] void fail(const Column& col, const std::string& what) const {
        m.fail(line(col), column(col), what);
    }

  private:
    const TextTable& t;
    const StarMaker& m;
};

// The star of the current row, handed on unless the magnitude range leaves it out.
void emit_row_star(const RowCells& row, const TableLayout& l, StarMaker& m) {
    const TableColumns& c = m.opt.columns;
    // The upper bound of right ascension follows its unit: 24 for hours, 360 for degrees.
    const double ra_hi = c.ra_unit == RaUnit::HOURS ? 24.0 : 360.0;
    CatalogStar s;
    double v;
    row.number(l.ra, false, v);
    s.longitude = m.longitude(v, c.ra_unit, 0.0, ra_hi, row.line(l.ra), row.column(l.ra));
    row.number(l.dec, false, v);
    s.latitude = m.latitude(v, row.line(l.dec), row.column(l.dec));
    row.number(l.mag, false, v);
    // A star outside the magnitude range is still read in full; emit receives in_range and
    // decides.
    bool in_range = m.luminance(v, row.line(l.mag), row.column(l.mag), s.luminance);
    bool colored = false;
    // An empty colour cell leaves the star's colour as constructed and passes colored as false.
    if (l.color.index >= 0 && row.number(l.color, true, v)) {
        if (!std::isfinite(v))
            row.fail(l.color,
                     "colour index " + shown(row.text(l.color)) + " is not a finite number");
        s.color = m.colors.color(v);
        colored = true;
    }
    if (l.dist.index >= 0 && row.number(l.dist, true, v)) {
        // Only NaN is refused here; an infinite distance goes on to the unit conversion.
        if (std::isnan(v)) row.fail(l.dist, "distance is not a number");
        // A distance equal to the configured unknown value leaves the star's distance as
        // constructed.
        if (!(c.has_unknown_distance && v == c.unknown_distance))
            s.distance =
                scene_distance(parsecs_from(v, c.distance_unit), m.opt.scene_units_per_parsec);
    }
    m.emit(s, in_range, colored);
}

}  // namespace

void import_table(Input& in, char delim, StarMaker& m) {
    TextTable t(in, m.file, delim);
    if (!t.next_row())
        m.fail(0, 0, "the table is empty: a header row naming the columns is needed");
    const TableLayout layout = find_columns(t, m);

    // RowCells refers to the table, so this one object reads whichever row next_row made current.
    const RowCells row(t, m);
    s64 next_report = 0;
    while (t.next_row()) {
        m.one_star([&] { emit_row_star(row, layout, m); });
        // next_report starts at 0, so the first row always reports; each later report waits for 8
        // << 20 = 8388608 more bytes.
        if (m.opt.progress && t.bytes_read() >= next_report) {
            m.opt.progress(t.bytes_read());
            next_report = t.bytes_read() + (8 << 20);
        }
    }
}
