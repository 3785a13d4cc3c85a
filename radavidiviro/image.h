#pragma once
// Image: an ImageSpec with the pixel memory it describes, one block of
// height x stride bytes; and Error, the library's coded failures.
#include "base/types.h"
#include "base/xception.h"
#include "radavidiviro/core.h"

namespace Vren {

// Non-zero: every pixel allocation and release is traced on the standard error
// stream. Read afresh at each use.
extern int TRACE_ALLOCATIONS;

// A block of `size` bytes from the system allocator; never null ("out of memory").
char* malloc_pixels(uword size);
// A block of `size` zero bytes ("out of memory" when there is none). Large
// blocks are fresh pages of the system's, which read as zeros until written:
// a frame that draws little then touches little.
char* calloc_pixels(uword size);
// Returns a block from malloc_pixels or calloc_pixels; `size` is only traced.
void free_pixels(char* p, uword size);

class Image : public ImageSpec {
  public:
    enum Blank { BLANK };

    char* pixels;          // row 0; row r starts at pixels + r * stride
    char* block;           // from malloc_pixels; null once free() has released it
    uword allocated_size;  // height * stride

    // Copies the ImageSpec (metadata included) and allocates its pixels, which stay
    // undefined until make_blank or a write.
    explicit Image(const ImageSpec& spec);
    // The same, with every byte zero from the start (calloc_pixels): as
    // make_blank leaves it, without writing a page.
    Image(const ImageSpec& spec, Blank);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Every byte zero: for float formats every sample is 0.0.
    void make_blank();
    // Copies the pixels of an image of equal width, height, format and stride;
    // the metadata is neither compared nor copied.
    void copy_from(const Image& other);
    // "Image (allocated_size N at P) " and ImageSpec::print(), without a line feed.
    void dump() const;
    // Releases the pixel memory early; the image keeps its size fields.
    void free();

  private:
    void alloc(bool blank);
};

class Error : public Xception {
  public:
    enum {
        OK = 0,
        UNKNOWN_ERROR = 1,
        OPEN_ERROR = 2,
        STAT_ERROR = 3,
        ALLOC_ERROR = 4,
        READ_ERROR = 5,
        FILE_TOO_SHORT = 6,
        UNKNOWN_FILE_FORMAT = 7,
        INVALID_FILE = 8,
        WRONG_IMAGE_FORMAT = 9,
        WRITE_ERROR = 10,
        UNIMPLEMENTED_TRANSLATION = 11,
    };

    int code;

    explicit Error(int code) : code(code) {}
    // The code's message; codes outside the table have one message of their own.
    const char* strerror() const;
    // "radavidiviro error: <message>" on the standard error stream.
    void print() const override;
    String text() const override;
};

}  // namespace Vren
