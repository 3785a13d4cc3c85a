#pragma once
// An output path with an optional frame-number pattern: a run of '#' (one
// digit each, zero padded: "####" gives 0007) or a printf-style "%d" / "%04d".
// "%%" stands for a single '%'. The pattern is expanded here, never handed to
// printf, so no other '%' sequence can do anything.
#include <string>

class FramePath {
  public:
    // Throws UserError for a path with two patterns or an unknown '%' sequence.
    explicit FramePath(const std::string& pattern);

    bool has_frame_number() const { return width_ >= 0; }
    const std::string& pattern() const { return pattern_; }
    // The path for one frame; a path without a pattern is the same for every frame.
    std::string for_frame(int frame) const;

  private:
    std::string pattern_;
    std::string prefix_, suffix_;
    int width_ = -1;  // digits of zero padding; -1: no frame number in the path
};
