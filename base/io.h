#pragma once
// Byte streams: the abstract source and sink every reader and writer plugs into,
// and buffered wrappers that add read-ahead, line reading and one byte of push-back
// on the input side. The buffered classes are streams themselves, so they stack.
#include "base/string.h"
#include "base/types.h"

class Input {
  public:
    virtual ~Input() {}
    virtual s64 curpos() const = 0;
    // Bytes delivered into dst: 0 at end of stream, negative on error.
    virtual int read(char* dst, int n) = 0;
    // Both seeks return the new position.
    virtual s64 seek_from_start(long long pos) = 0;
    virtual s64 seek_from_curpos(long long delta) = 0;
};

class Output {
  public:
    virtual ~Output() {}
    virtual s64 curpos() const = 0;
    // Bytes accepted from src, negative on error.
    virtual int write(const char* src, int n) = 0;
    virtual s64 seek_from_start(long long pos) = 0;
    virtual s64 seek_from_curpos(long long delta) = 0;
};

// Reads a source through a fixed-size buffer (size 0: unbuffered). The source is
// not owned. Once the source answers a refill short, the stream is at its end and
// the source is not asked again until a seek.
class BufferedInput : public Input {
  public:
    BufferedInput(Input& source, int size);
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;
    ~BufferedInput() override;

    s64 curpos() const override { return position; }
    int read(char* dst, int n) override;
    // The next line with its terminator: LF, CR, CR LF or LF CR. The last line of
    // a stream may have none; the empty string means the stream has ended. NUL bytes
    // cannot be held by a String and are dropped from the text.
    String readline();
    // Pushes one byte back: it is the next byte read. Only one may be pending.
    void unread(char c);
    s64 seek_from_start(long long pos) override;
    s64 seek_from_curpos(long long delta) override;

  private:
    // Moves n bytes from the front of the buffered window to the caller.
    void consume(int n) {
        start += n;
        buffered -= n;
        position += n;
        if (buffered == 0) start = 0;
    }
    // readline for a line that is not whole in the buffer, or comes byte by byte.
    __attribute__((noinline)) String readline_in_pieces();
    // Reads the byte after a line terminator and keeps it when it completes a
    // two-byte terminator with `term`.
    bool take_second_terminator(char term, char* second);
    void refill();

    Input& source;
    s64 position;
    char* buffer;
    int size;
    int buffered;  // bytes held, starting at buffer + start
    int pending;   // the pushed-back byte as 0..255, or -1 for none
    bool at_end;
    int start;
};

// Writes to a sink through a fixed-size buffer (size 0: unbuffered). The sink is
// not owned. Writes larger than the whole buffer go straight to the sink after
// whatever was waiting has been flushed.
class BufferedOutput : public Output {
  public:
    BufferedOutput(Output& sink, int size);
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;
    // Flushes; a failure is reported as a warning, never thrown.
    ~BufferedOutput() override;

    s64 curpos() const override { return position; }
    int write(const char* src, int n) override;
    void flush();
    s64 seek_from_start(long long pos) override;
    s64 seek_from_curpos(long long delta) override;

  private:
    Output& sink;
    s64 position;
    char* buffer;
    int size;
    int used;
};
