#pragma once
// Output files written atomically: the content goes to a temporary file in the
// same directory, renamed over the final name only once it is complete. A file
// that is abandoned (an error, an exception, SIGINT, SIGTERM or SIGHUP) is
// removed, so a reader sees the old file or the complete new one, never a part.
#include <string>

class PendingFile {
  public:
    // Creates a fresh temporary file beside `path`; throws RenderError.
    explicit PendingFile(const std::string& path);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& temp_path() const { return temp_; }

    // Writes n bytes at the current position; throws RenderError.
    void write(const void* data, size_t n);
    // Flushes to disk, closes and renames over the final name; throws RenderError
    // (and then removes the temporary file).
    void commit();

    // Makes SIGINT, SIGTERM and SIGHUP remove every pending temporary file before
    // the process dies of the signal as it would have. Call once, early.
    static void remove_on_signals();

  private:
    void abandon();

    std::string path_, temp_;
    int fd_ = -1;
    int slot_ = -1;  // entry in the signal handler's list of files to remove
};
