#pragma once
// ZozovodAV: the star-field image operator. It renders the whole frame once per
// open, through the star engine, into a float image it owns, and hands rows of
// that image to the host.
#include <vector>

#include "DDImage/Format.h"
#include "DDImage/Iop.h"
#include "DDImage/Matrix4.h"
#include "DDImage/MetaData.h"
#include "NK/bodies_knob.h"
#include "NK/file_stamp.h"
#include "NK/touched_rows.h"
#include "base/array.h"
#include "base/string.h"
#include "base/types.h"
#include "libimgops/stars.h"
#include "radavidiviro/image.h"

namespace DD {
namespace Image {
class CameraOp;
}
}  // namespace DD

class ZozovodAV : public DD::Image::Iop {
  public:
    explicit ZozovodAV(DD::Image::Node* node);
    ~ZozovodAV() override;

    void knobs(DD::Image::Knob_Closure& f) override;
    bool test_input(int n, DD::Image::Op* op) const override;
    void append(DD::Image::Hash& hash) override;
    int split_input(int n) const override;
    const DD::Image::OutputContext& inputContext(int n, int k,
                                                 DD::Image::OutputContext& ctx) const override;
    DD::Image::Op* default_input(int n) const override;
    const char* node_help() const override;
    const char* input_label(int n, char* buffer) const override;
    const char* Class() const override;

    static const DD::Image::Op::Description d;

    // The rendered frame between open and close, for a host in this process
    // that takes whole rows at once: image row 0 is the top, pixels are alpha,
    // red, green, blue. Null for a row known black, or without a frame.
    const float* frame_row(int image_row) const;

  protected:
    void _validate(bool for_real) override;
    void _open() override;
    void _close() override;
    const DD::Image::MetaData::Bundle& _fetchMetaData(const char* key) override;
    void engine(int y, int x, int r, const DD::Image::ChannelSet& channels,
                DD::Image::Row& row) override;
    void _request(int x, int y, int r, int t, const DD::Image::ChannelSet& channels,
                  int count) override;

  private:
    // The steps of validation.
    void validate_output_format();
    // Returns the camera of the last sample, or null without a camera input.
    DD::Image::CameraOp* build_camera_samples(bool for_real);
    void fill_renderer_settings(const DD::Image::CameraOp* cam);
    // The air knobs, with the transform knob's zenith; false after an error.
    bool fill_atmosphere();
    // The look knobs as the engine's typed look.
    StarLook look() const;
    void forget_changed_database();
    void open_database();
    // Reports every knob value the render cannot turn into a finite picture;
    // false when there is one.
    bool check_knob_values();
    // The same for the camera's window; true without a camera.
    bool check_camera_window(const DD::Image::CameraOp* cam);
    // Camera samples: blur_segs + 1, with blur_segs taken within 0 to
    // kMaxBlurSegments (beyond it check_knob_values reports an error).
    int time_samples() const;
    // Reads the bodies knob into body_stars; false (and an error) when it cannot.
    bool read_bodies();
    // Draws body_stars after the database's stars, through the same renderer.
    void render_bodies(const StarFramebuffer& fb);
    // Blacks out a frame with non-finite samples (an overflow of extreme
    // knob values); true when it did.
    bool refuse_non_finite_frame();

  public:
    // Motion-blur segments beyond this are refused: each segment is a camera
    // sample and a rendering pass of every star.
    static constexpr s32 kMaxBlurSegments = 1000;

  private:
    // Parameters (knobs), in panel order.
    double brightness;
    double bias;
    double saturation;
    double tint_strength;
    double tint_color[3];
    double lum_max;
    double lum_threshold;
    double star_size;
    double star_aspect;
    s32 blur_segs;
    double shutter;
    double shutter_offset;
    s32 projection;
    bool threed;
    double parallax;
    bool anamorphic_dof;   // saved with the script; the render does not use it
    bool faint_light;      // stars under the threshold light a smooth background
    const char* starfile;  // text owned by the host
    const char* bodies;    // the bodies knob's text (NK/bodies_knob.h), owned by the host
    // The air over a site, off by default; the command line works out the rest.
    bool atmosphere;
    double refraction_a, refraction_b;  // radians: the lift is A tan z + B tan³ z
    double extinction[3];               // magnitudes per airmass, red, green, blue
    double horizon;                     // degrees of apparent altitude
    double twinkle;                     // relative rms flicker at the zenith; 0: none

    String loaded_starfile;  // path of the last load attempt
    // The database file and its zone index as they were at that attempt: a
    // file put in their place or written since is opened again.
    FileStamp loaded_database;
    FileStamp loaded_index;
    Array<camera> cameras;  // one per time sample
    StarRendererData render_data;
    DD::Image::FormatPair formats;
    DD::Image::Matrix4 transform;
    DD::Image::MetaData::Bundle metadata;  // the view the frame is rendered with
    scoped_ptr<Vren::Image> image;         // the rendered frame between open and close
    TouchedRows touched;                   // what the last frame left non-zero in image
    std::vector<u8> rows_written;      // image rows the renderer may have written, one flag a row
    scoped_ptr<StarInput> star_input;  // null when no database is open
    StarList body_stars;               // the bodies knob's lights, read at validation
    bool knobs_render;                 // every knob value can be rendered
    bool zone_index_trusted = false;   // the open database's zone index, until found damaged
};

// The factory the host calls for every new ZozovodAV node.
DD::Image::Iop* ZozovodAVCreate(DD::Image::Node* node);
