#pragma once
// Reads a delimited text table (CSV or TSV) row by row from a byte stream,
// keeping the line and column of every field for error messages.
// Fields may be quoted with double quotes ("a, b", "say ""hi"""), and a quoted
// field may span lines. Empty lines and lines starting with '#' are skipped;
// a UTF-8 byte-order mark at the start is ignored.
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/types.h"

class TextTable {
  public:
    // Rows longer than this are refused: no catalogue has them, and the row
    // is held whole in memory.
    static constexpr size_t MAX_ROW_BYTES = size_t(1) << 24;

    // `name` is the file name used in error messages.
    TextTable(Input& in, std::string name, char delimiter, size_t max_row_bytes = MAX_ROW_BYTES);

    // Advances to the next row; false at the end of the stream.
    // An unterminated quote raises UserError.
    bool next_row();

    int fields() const { return int(cells.size()); }
    std::string_view field(int i) const { return cells[i].text; }
    // Position of the current row's start and of its fields, 1-based.
    long line() const { return row_line; }
    long line_of(int i) const { return cells[i].line; }
    long column_of(int i) const { return cells[i].column; }
    // Column just past the row's last character, for "missing field" errors.
    long end_column() const { return row_end_column; }
    long end_line() const { return row_end_line; }

    const std::string& file_name() const { return name; }
    // Bytes consumed so far, for progress reports.
    s64 bytes_read() const { return total_read - s64(fill - pos); }

  private:
    struct Cell {
        std::string_view text;
        long line, column;
    };
    struct Span {
        size_t begin, end;  // relative to row_begin
        long line, column;
    };
    // Reads more of the stream after buf[fill], first moving the current row to
    // the front of the buffer; false at the end of the stream.
    bool more();
    // Skips blank lines, comments and a leading byte-order mark; false at the
    // end of the stream. Sets row_begin to where the row starts.
    bool start_row();
    void skip_byte_order_mark();
    void skip_comment();  // from '#' to the end of its line
    // One field from pos on, quoted or not, into `s` (offsets relative to row_begin).
    void read_quoted(Span& s);
    void read_plain(Span& s);
    // Steps past what ends a field; true when it also ends the row.
    bool end_field();
    long column_at(size_t p) const { return long(p - line_start) + 1; }
    void newline_at(size_t p);  // a line ends at buf[p]; moves pos past it

    Input& in;
    std::string name;
    char delim;
    size_t max_row;
    std::vector<char> buf;
    size_t pos = 0;   // next unread byte
    size_t fill = 0;  // bytes held
    bool eof = false;
    bool first = true;
    long cur_line = 1;
    size_t line_start = 0;  // buffer offset of the current physical line's start
    size_t row_begin = 0;   // buffer offset of the row being read
    s64 total_read = 0;

    std::vector<Span> spans;
    std::vector<Cell> cells;
    long row_line = 0;
    long row_end_line = 0;
    long row_end_column = 0;
};
