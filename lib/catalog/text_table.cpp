/*
 * Reads the table through one growing buffer: more() appends input after first moving the current
 * row to the front, so positions are kept relative to row_begin. start_row skips a byte-order
 * mark, blank lines and comments; next_row collects the row's fields as spans through read_quoted
 * or read_plain and end_field, then turns them into views of the buffer. Those views hold only
 * until the next call to next_row, which may move or grow the buffer. newline_at keeps cur_line
 * and line_start current for every position reported.
 */
#include "lib/catalog/text_table.h"

#include <algorithm>
#include <cstring>

#include "lib/common/user_error.h"

namespace {
// Large reads go straight through a BufferedInput to the file.
constexpr size_t CHUNK = 1 << 20;
}  // namespace

TextTable::TextTable(Input& in, std::string name, char delimiter, size_t max_row_bytes)
    : in(in), name(std::move(name)), delim(delimiter), max_row(max_row_bytes), buf(CHUNK) {}

bool TextTable::more() {
    if (eof) return false;
    // Bytes before row_begin are done with; moving the row to offset 0 keeps every row-relative
    // offset valid.
    if (row_begin > 0) {
        std::memmove(buf.data(), buf.data() + row_begin, fill - row_begin);
        fill -= row_begin;
        pos -= row_begin;
        line_start -= row_begin;
        row_begin = 0;
    }
    // After the move, fill is the size of the unfinished row, so a row beyond the limit is refused
    // before more is read.
    if (fill > max_row)
        throw UserError(name, cur_line, 0, "row longer than " + std::to_string(max_row) + " bytes");
    // Less than half a chunk free doubles the buffer: with 1 MiB held and 600 KiB filled, 600 KiB
    // + 512 KiB exceeds it, so it grows to 2 MiB.
    if (fill + CHUNK / 2 > buf.size()) buf.resize(buf.size() * 2);  // a row longer than the buffer
    // One read asks for at most what an int counts.
    int n = in.read(buf.data() + fill, int(std::min(buf.size() - fill, CHUNK)));
    if (n < 0) throw UserError(name, 0, 0, "read error");
    // eof stays set, so later calls return false without reading again.
    if (n == 0) {
        eof = true;
        return false;
    }
    fill += size_t(n);
    total_read += n;
    return true;
}

void TextTable::newline_at(size_t p) {
    pos = p + 1;
    // CR LF counts as one line end and a lone CR as one too; a CR at the buffer's end reads on to
    // see whether LF follows.
    if (buf[p] == '\r') {
        if (pos == fill) more();
        if (pos < fill && buf[pos] == '\n') ++pos;
    }
    ++cur_line;
    line_start = pos;
}

bool TextTable::next_row() {
    spans.clear();
    cells.clear();
    if (!start_row()) return false;
    row_line = cur_line;
    do {
        Span s;
        s.line = cur_line;
        s.column = column_at(pos);
        // Only a quote that opens a field starts a quoted field; a quote further in is plain text.
        if (pos < fill && buf[pos] == '"')
            read_quoted(s);
        else
            read_plain(s);
        spans.push_back(s);
    } while (!end_field());

    // Views are made only once the row is complete, because more() can move or reallocate the
    // buffer in the middle of a row.
    cells.reserve(spans.size());
    for (const Span& s : spans)
        cells.push_back(Cell{std::string_view(buf.data() + row_begin + s.begin, s.end - s.begin),
                             s.line, s.column});
    return true;
}

bool TextTable::start_row() {
    row_begin = pos;
    for (;;) {
        if (pos == fill && !more()) return false;
        // The byte-order mark is looked for once, before the first byte is examined.
        if (first) {
            first = false;
            skip_byte_order_mark();
            continue;
        }
        char c = buf[pos];
        if (c == '\n' || c == '\r') {
            newline_at(pos);
        } else if (c == '#') {
            skip_comment();
        } else {
            return true;
        }
        // Each skipped line moves row_begin on, so its bytes may be dropped by the next move.
        row_begin = pos;
    }
}

void TextTable::skip_byte_order_mark() {
    // Reads until three bytes are held or the stream ends.
    while (fill - pos < 3 && more()) {
    }
    if (fill - pos >= 3 && std::memcmp(buf.data() + pos, "\xEF\xBB\xBF", 3) == 0) {
        pos += 3;
        line_start = pos;  // columns count from after the mark
    }
}

void TextTable::skip_comment() {
    for (;;) {
        while (pos < fill && buf[pos] != '\n' && buf[pos] != '\r') ++pos;
        // A comment may run past the buffer; this reads on until its line ends or the stream does.
        if (pos < fill || !more()) break;
    }
    if (pos < fill) newline_at(pos);
}

void TextTable::read_quoted(Span& s) {
    long qline = cur_line, qcol = s.column;
    ++pos;
    // Each doubled quote shrinks the text by one byte, so the write offset never passes the read
    // position.
    size_t w = pos - row_begin;  // unescaped text is written back in place
    s.begin = w;
    for (;;) {
        if (pos == fill && !more()) throw UserError(name, qline, qcol, "unterminated quoted field");
        char c = buf[pos];
        if (c == '"') {
            // The byte after a quote must be in the buffer to tell a doubled quote from a closing
            // one.
            if (pos + 1 == fill) more();
            if (pos + 1 < fill && buf[pos + 1] == '"') {
                buf[row_begin + w++] = '"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        if (c == '\n' || c == '\r') {
            // A line break inside quotes belongs to the field.
            buf[row_begin + w++] = '\n';
            newline_at(pos);
            continue;
        }
        buf[row_begin + w++] = c;
        ++pos;
    }
    s.end = w;
    if (pos == fill) more();
    // After the closing quote only a delimiter, a line end or the end of the stream may follow:
    // "a"b is refused.
    if (pos < fill && buf[pos] != delim && buf[pos] != '\n' && buf[pos] != '\r')
        throw UserError(name, cur_line, column_at(pos), "unexpected text after a closing quote");
}

void TextTable::read_plain(Span& s) {
    s.begin = pos - row_begin;
    for (;;) {
        while (pos < fill) {
            char c = buf[pos];
            if (c == delim || c == '\n' || c == '\r') break;
            ++pos;
        }
        if (pos < fill) break;
        // more() keeps the row's offsets: they are relative to row_begin.
        if (!more()) break;
    }
    s.end = pos - row_begin;
}

bool TextTable::end_field() {
    if (pos < fill && buf[pos] == delim) {
        ++pos;
        // When a line end follows the delimiter, the loop in next_row reads the empty last field;
        // only at the end of the stream is it added here.
        if (pos < fill || more()) return false;
        // A trailing delimiter at the end of the stream: one more empty field.
        spans.push_back(Span{pos - row_begin, pos - row_begin, cur_line, column_at(pos)});
    }
    // The row's end is recorded before the line break is consumed, for "missing field" messages.
    row_end_line = cur_line;
    row_end_column = column_at(pos);
    if (pos < fill) newline_at(pos);  // the end of the stream also ends the row
    return true;
}
