#include "base/io.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/array.h"
#include "base/xception.h"

namespace {

bool is_terminator(char c) {
    return c == '\n' || c == '\r';
}

// Index of the first CR or LF in p[0, n), or n; *nul is set when a NUL byte comes
// before it. Catalogue lines are long and this scan is most of the work of
// readline, so it looks at sixteen bytes per step where the machine allows.
inline __attribute__((always_inline)) int find_terminator(const char* p, int n, bool* nul) {
    int i = 0;
#ifdef __SSE2__
    // Bytes up to 13 are candidates (CR, LF and NUL among them); text has few others.
    const __m128i thirteen = _mm_set1_epi8(13);
    auto candidates = [&](int at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v)));
    };
    for (; i + 32 <= n; i += 32) {
        unsigned low = candidates(i) | candidates(i + 16) << 16;
        for (; low; low &= low - 1) {
            int k = i + __builtin_ctz(low);
            if (is_terminator(p[k])) return k;
            if (p[k] == '\0') *nul = true;
        }
    }
    for (; i + 16 <= n; i += 16) {
        for (unsigned low = candidates(i); low; low &= low - 1) {
            int k = i + __builtin_ctz(low);
            if (is_terminator(p[k])) return k;
            if (p[k] == '\0') *nul = true;
        }
    }
#else
    const u64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        u64 w;
        std::memcpy(&w, p + i, 8);
        u64 lf = w ^ (ones * '\n'), cr = w ^ (ones * '\r');
        // Non-zero exactly when some byte of w is LF, CR or NUL.
        if ((((lf - ones) & ~lf) | ((cr - ones) & ~cr) | ((w - ones) & ~w)) & highs) break;
    }
#endif
    for (; i < n; ++i) {
        if (is_terminator(p[i])) return i;
        if (p[i] == '\0') *nul = true;
    }
    return n;
}

bool completes_terminator(char first, char second) {
    return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

// Collects the text of one line. A String cannot hold NUL bytes, so they are
// dropped; a line made of nothing but NUL bytes is an allocated empty text, as
// it would be after appending them one by one.
struct LineText {
    ByteArray bytes;
    bool any = false;

    void add(const char* p, int n) {
        if (n <= 0) return;
        any = true;
        if (!std::memchr(p, 0, size_t(n))) {
            bytes.append(p, uword(n));
            return;
        }
        for (int i = 0; i < n; ++i)
            if (p[i]) bytes.append(p + i, 1);
    }
    String take() const {
        if (bytes.size) return String(bytes.data, unsigned(bytes.size));
        return any ? String('\0') : String();
    }
};

}  // namespace

BufferedInput::BufferedInput(Input& source, int size)
    : source(source),
      position(0),
      buffer(size > 0 ? new char[size] : nullptr),
      size(size > 0 ? size : 0),
      buffered(0),
      pending(-1),
      at_end(false),
      start(0) {}

BufferedInput::~BufferedInput() {
    delete[] buffer;
}

void BufferedInput::refill() {
    int r = source.read(buffer, size);
    // A short answer, an error included, ends the stream.
    if (r < size) at_end = true;
    buffered = r > 0 ? r : 0;
    start = 0;
}

int BufferedInput::read(char* dst, int n) {
    if (n < 1) return 0;
    int total = 0;
    if (pending >= 0) {
        dst[total++] = char(pending);
        pending = -1;
        if (n == 1) {
            position += 1;
            return 1;
        }
    }
    if (size == 0) {
        int r = source.read(dst + total, n - total);
        if (r < 0) {
            if (total == 0) return r;  // the error shows on its own; nothing was delivered
            r = 0;
        }
        total += r;
        position += total;
        return total;
    }
    int want;
    for (;;) {
        want = n - total;
        if (want <= buffered) {
            std::memcpy(dst + total, buffer + start, size_t(want));
            start += want;
            buffered -= want;
            if (buffered == 0) start = 0;
            total += want;
            position += total;
            return total;
        }
        if (buffered > 0) {
            std::memcpy(dst + total, buffer + start, size_t(buffered));
            total += buffered;
            buffered = 0;
            start = 0;
            want = n - total;
        }
        if (want >= size) break;  // too big to be worth buffering
        if (at_end) {
            position += total;
            return total;
        }
        refill();
    }
    if (at_end) {
        position += total;
        return total;
    }
    int r = source.read(dst + total, want);
    if (r < want) at_end = true;
    if (r < 0) {
        if (total == 0) return r;
        r = 0;
    }
    total += r;
    position += total;
    return total;
}

bool BufferedInput::take_second_terminator(char term, char* second) {
    char c;
    if (pending < 0 && buffered > 0) {
        c = buffer[start];
        consume(1);
    } else if (read(&c, 1) <= 0) {
        // Nothing more (or an error, which the next read reports): the line is complete.
        return false;
    }
    if (completes_terminator(term, c)) {
        *second = c;
        return true;
    }
    unread(c);
    return false;
}

String BufferedInput::readline() {
    if (pending >= 0 && buffered > 0 && start > 0) {
        // The byte peeked after the previous line goes back in front of the buffered
        // ones, so that this line can be taken from the buffer in one piece. It is
        // usually still there: not storing it again spares the scan a stall on the
        // fresh store.
        --start;
        if (buffer[start] != char(pending)) buffer[start] = char(pending);
        ++buffered;
        pending = -1;
    }
    if (pending < 0 && buffered > 0) {
        char* p = buffer + start;
        bool nul = false;
        int k = find_terminator(p, buffered, &nul);
        if (k + 1 < buffered && !nul) {
            // The whole line and the byte after it are at hand: take that byte too,
            // and push it back when it does not complete a two-byte terminator.
            int len = k + 1;
            bool pair = completes_terminator(p[k], p[len]);
            consume(len + 1);
            if (pair)
                ++len;
            else
                unread(p[len]);
            return String(p, unsigned(len));
        }
    }
    return readline_in_pieces();
}

String BufferedInput::readline_in_pieces() {
    LineText line;
    for (;;) {
        if (pending < 0 && buffered > 0) {
            const char* p = buffer + start;
            bool nul = false;
            int k = find_terminator(p, buffered, &nul);
            if (k == buffered) {
                line.add(p, k);
                consume(k);
                continue;
            }
            int len = k + 1;
            if (len < buffered) {
                bool pair = completes_terminator(p[k], p[len]);
                consume(len + 1);
                if (pair)
                    ++len;
                else
                    unread(p[len]);
                line.add(p, len);
                return line.take();
            }
            char term = p[k];
            line.add(p, len);  // before the buffer is refilled over it
            consume(len);
            char second;
            if (take_second_terminator(term, &second)) line.add(&second, 1);
            return line.take();
        }
        char c;
        int r = read(&c, 1);
        // Reported as readline's own failure: this is its general path.
        if (r < 0)
            throw StrXception(__FILE__, "String BufferedInput::readline()", __LINE__, "read error");
        if (r == 0) return line.take();
        line.add(&c, 1);
        if (is_terminator(c)) {
            char second;
            if (take_second_terminator(c, &second)) line.add(&second, 1);
            return line.take();
        }
    }
}

void BufferedInput::unread(char c) {
    if (pending >= 0) XTHROW("can't unread more than 1 byte");
    pending = static_cast<unsigned char>(c);
    position -= 1;
}

s64 BufferedInput::seek_from_start(long long pos) {
    if (pos == position) return position;
    // Seek first: when the source refuses, the buffered bytes still match the position.
    s64 now = source.seek_from_start(pos);
    buffered = 0;
    start = 0;
    pending = -1;
    at_end = false;
    position = now;
    return position;
}

s64 BufferedInput::seek_from_curpos(long long delta) {
    if (delta == 0) return position;
    // The source is ahead of us by the buffered bytes, so it is always sought absolutely.
    return seek_from_start(position + delta);
}

BufferedOutput::BufferedOutput(Output& sink, int size)
    : sink(sink),
      position(0),
      buffer(size > 0 ? new char[size] : nullptr),
      size(size > 0 ? size : 0),
      used(0) {}

BufferedOutput::~BufferedOutput() {
    try {
        flush();
    } catch (const Xception& e) {
        XWARN("%d bytes not written: %s", used, e.text().c_str());
    } catch (...) {
        XWARN("%d bytes not written", used);
    }
    delete[] buffer;
}

int BufferedOutput::write(const char* src, int n) {
    if (n < 1) return 0;
    if (size != 0) {
        if (n > size - used) flush();
        if (n <= size) {
            std::memcpy(buffer + used, src, size_t(n));
            used += n;
            position += n;
            return n;
        }
    }
    int r = sink.write(src, n);
    if (r > 0) position += r;
    return r;
}

void BufferedOutput::flush() {
    if (size == 0) return;
    // A sink may take nothing now and then; one that keeps taking nothing is stuck.
    const int max_idle_answers = 64;
    int idle = 0;
    while (used > 0) {
        int r = sink.write(buffer, used);
        if (r < 0 || (r == 0 && ++idle > max_idle_answers)) XTHROW("write error");
        if (r == 0) continue;
        idle = 0;
        if (r > used) r = used;
        std::memmove(buffer, buffer + r, size_t(used - r));
        used -= r;
    }
}

s64 BufferedOutput::seek_from_start(long long pos) {
    if (pos == position) return position;
    flush();
    position = sink.seek_from_start(pos);
    return position;
}

s64 BufferedOutput::seek_from_curpos(long long delta) {
    if (delta == 0) return position;
    flush();
    position = sink.seek_from_start(position + delta);
    return position;
}
