/*
 * Parses ".chan" camera text into a list of keys and evaluates them at any frame. `parse` reads
 * the text line by line and checks each key's count, range and frame order, so the rest of the
 * class can rely on at least one key with strictly rising frames. `channel_at` interpolates one of
 * the seven channels with a cubic through the keys. `pose_at` combines the channels with a base
 * pose, turning the field of view into a focal length.
 */
#include "lib/render/chan_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "lib/common/number_text.h"
#include "lib/common/text_file.h"
#include "lib/common/user_error.h"

ChanCamera ChanCamera::read(const std::string& path) {
    return parse(read_text_file(path, "camera file"), path);
}

ChanCamera ChanCamera::parse(const std::string& text, const std::string& name) {
    ChanCamera cam;
    int fields_seen = 0;  // 7 or 8, fixed by the first key
    size_t start = 0;
    // Counts every line, blank and comment lines included, so errors name the file's own line
    // number; a last line without a newline is still read.
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        start = end + 1;
        auto bad = [&](const std::string& why) {
            throw UserError(name + ":" + std::to_string(line) + ": " + why);
        };

        std::vector<double> v;
        const char* p = row.c_str();
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
            // A '#' opens a comment only as the first token; later in a line it is a token and
            // fails as a number.
            if (*p == '\0' || (v.empty() && *p == '#')) break;
            char* e = nullptr;
            // Reset so that ERANGE can only come from this strtod call.
            errno = 0;
            double x = std::strtod(p, &e);
            const char* tok_end = p;
            while (*tok_end && *tok_end != ' ' && *tok_end != '\t' && *tok_end != '\r') ++tok_end;
            // The token runs to the next blank and strtod must consume all of it, so "1x" and
            // "1,2" fail; isfinite also rejects the "nan" and "inf" that strtod accepts.
            if (e != tok_end || errno == ERANGE || !std::isfinite(x))
                bad("'" + std::string(p, tok_end) + "' is not a number");
            v.push_back(x);
            p = e;
        }
        // A blank or comment-only line adds no key.
        if (v.empty()) continue;
        if (v.size() != 7 && v.size() != 8)
            bad("expected 7 or 8 numbers (frame tx ty tz rx ry rz [vertical fov]), found " +
                std::to_string(v.size()));
        if (!(std::fabs(v[0]) <= MAX_CHAN_FRAME))
            bad("frame " + readable_number_text(v[0]) + " is beyond the frame limit of -" +
                readable_number_text(MAX_CHAN_FRAME) + " to " +
                readable_number_text(MAX_CHAN_FRAME));
        for (size_t i = 1; i < v.size(); ++i)
            if (!(std::fabs(v[i]) <= MAX_CHAN_VALUE))
                bad("value " + readable_number_text(v[i]) +
                    " is out of range: a camera's "
                    "positions and angles are within -" +
                    readable_number_text(MAX_CHAN_VALUE) + " to " +
                    readable_number_text(MAX_CHAN_VALUE));
        // The first key fixes the count of numbers for the whole file, so has_fov_ holds for every
        // key or for none.
        if (fields_seen && int(v.size()) != fields_seen)
            bad("found " + std::to_string(v.size()) + " numbers where earlier lines have " +
                std::to_string(fields_seen));
        fields_seen = int(v.size());
        // Frames rise strictly, which keeps channel_at's lower_bound valid and every span it
        // divides by positive.
        if (!cam.keys_.empty() && v[0] <= cam.keys_.back().frame)
            bad("frame " + readable_number_text(v[0]) + " does not follow frame " +
                readable_number_text(cam.keys_.back().frame));
        // Strictly between 0 and 180 degrees, so tan(vfov / 2) in pose_at is positive and finite.
        if (v.size() == 8 && !(v[7] > 0 && v[7] < 180))
            bad("vertical field of view must be between 0 and 180 degrees");
        ChanKey key;
        key.frame = v[0];
        // A 7-number key leaves values[6] at 0.
        for (size_t i = 1; i < v.size(); ++i) key.values[i - 1] = v[i];
        cam.keys_.push_back(key);
    }
    if (cam.keys_.empty()) throw UserError(name + ": the camera file has no keys");
    cam.has_fov_ = fields_seen == 8;
    // For a file without a field of view these bounds are 0 and go unused, because has_fov_ is
    // false.
    cam.fov_lo_ = cam.fov_hi_ = cam.keys_[0].values[6];
    for (const ChanKey& k : cam.keys_) {
        cam.fov_lo_ = std::min(cam.fov_lo_, k.values[6]);
        cam.fov_hi_ = std::max(cam.fov_hi_, k.values[6]);
    }
    return cam;
}

double ChanCamera::channel_at(int c, double frame) const {
    const size_t n = keys_.size();
    // A single key, or a frame at or before the first key, holds that key's value.
    if (n == 1 || frame <= keys_[0].frame) return keys_[0].values[c];
    if (frame >= keys_[n - 1].frame) return keys_[n - 1].values[c];
    // The first key at or after the frame: keys_[0] lies before it.
    const size_t i =
        size_t(std::lower_bound(keys_.begin() + 1, keys_.end(), frame,
                                [](const ChanKey& k, double f) { return k.frame < f; }) -
               keys_.begin());
    // Cubic Hermite on [t0, t1] with Catmull-Rom slopes.
    auto t = [&](size_t k) { return keys_[k].frame; };
    auto p = [&](size_t k) { return keys_[k].values[c]; };
    const double t0 = t(i - 1), t1 = t(i), h = t1 - t0;
    // A key's slope times the interval's length: the neighbours' difference
    // scaled by h over the span between them, which holds h; so it stays
    // finite however close the keys lie.
    auto scaled_slope = [&](size_t k) {
        // At the first or last key the missing neighbour is the key itself, giving a one-sided
        // difference.
        size_t a = k > 0 ? k - 1 : k, b = k + 1 < n ? k + 1 : k;
        return (p(b) - p(a)) * (h / (t(b) - t(a)));
    };
    // s is in (0, 1]; a frame equal to key i gives s = 1 and returns p(i). Keys 1, 2, 3 with
    // values 0, 1, 2 at frame 1.5: s = 0.5, both scaled slopes are 1, and the sum is 0.125 + 0.5 −
    // 0.125 = 0.5.
    const double s = (frame - t0) / h, s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * p(i - 1) + (s3 - 2 * s2 + s) * scaled_slope(i - 1) +
           (-2 * s3 + 3 * s2) * p(i) + (s3 - s2) * scaled_slope(i);
}

CameraPose ChanCamera::pose_at(double frame, const CameraPose& base) const {
    CameraPose pose = base;
    for (int c = 0; c < 3; ++c) {
        pose.translate[c] = channel_at(c, frame);
        pose.rotate[c] = channel_at(3 + c, frame);
    }
    if (has_fov_) {
        // The smooth curve can overshoot between keys, down to a field of view
        // of 0 or less (an infinite or negative focal length): keep it within
        // the keys' own range.
        const double vfov =
            std::min(std::max(channel_at(6, frame), fov_lo_), fov_hi_) * M_PI / 180.0;
        // With the default vertical aperture of 18.672 mm and a field of view of 40 degrees:
        // 18.672 / (2 tan 20°) ≈ 25.65 mm.
        pose.focal = base.vaperture / (2.0 * std::tan(vfov / 2.0));
    }
    return pose;
}
