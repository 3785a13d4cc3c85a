/*
 * Writes a tiled, ZIP-compressed OpenEXR map as its rows arrive from the top. The constructor
 * builds the header and one Level for each resolution level the tiled file reports. add_rows hands
 * each full-size row to push_row, which copies it into its level's band and folds rows two by two
 * into a row of the level below, recursing down. A band goes out through flush once it holds TILE
 * rows or reaches its level's last row, so the tile rows of all levels are written interleaved.
 * finish checks that every level was filled, then closes the file.
 */
#include "lib/plate/exr_envmap_writer.h"

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfTileDescription.h>

#include <exception>

#include "lib/plate/half_samples.h"

ExrEnvmapWriter::ExrEnvmapWriter(PendingFile& file, const ExrEnvmapSpec& spec)
    : file_(file), half_(spec.half), stream_(file) {
    const int w = spec.width, h = spec.height;
    try {
        Imf::Header header(w, h);
        header.compression() = Imf::ZIP_COMPRESSION;
        // Tiles go out as soon as their band is done, level by level
        // interleaved, and readers find them through the offset table.
        header.lineOrder() = Imf::RANDOM_Y;
        header.setTileDescription(Imf::TileDescription(
            TILE, TILE, spec.mipmaps ? Imf::MIPMAP_LEVELS : Imf::ONE_LEVEL, Imf::ROUND_DOWN));
        const Imf::PixelType type = half_ ? Imf::HALF : Imf::FLOAT;
        for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(type));
        Imf::addChromaticities(header, Imf::Chromaticities());  // Rec. 709, D65
        Imf::addEnvmap(header, spec.cube ? Imf::ENVMAP_CUBE : Imf::ENVMAP_LATLONG);
        for (const auto& [name, value] : spec.strings)
            header.insert(name, Imf::StringAttribute(value));
        for (const auto& [name, value] : spec.floats)
            header.insert(name, Imf::FloatAttribute(value));
        // The tiled file itself counts and sizes the levels, so their widths and heights follow
        // its rounding down. Each band holds up to TILE rows of its level.
        out_ = std::make_unique<Imf::TiledOutputFile>(stream_, header);
        levels_.resize(size_t(out_->numLevels()));
        for (size_t l = 0; l < levels_.size(); ++l) {
            levels_[l].width = out_->levelWidth(int(l));
            levels_[l].height = out_->levelHeight(int(l));
            levels_[l].band.assign(size_t(levels_[l].width) * 3 * TILE, 0.0f);
        }
    } catch (const UserError&) {
        // UserError is caught first so that it passes on as it is, ahead of the handler that turns
        // any other std::exception into the file's failure.
        throw;
    } catch (const std::exception& e) {
        throw file.failure(e.what());
    }
}

ExrEnvmapWriter::~ExrEnvmapWriter() = default;

void ExrEnvmapWriter::add_rows(const float* rgb, int rows) {
    // Rows in the caller's buffer lie width × 3 floats apart, with no padding.
    const size_t stride = size_t(levels_[0].width) * 3;
    for (int r = 0; r < rows; ++r) push_row(0, rgb + size_t(r) * stride);
}

void ExrEnvmapWriter::push_row(int l, const float* row) {
    Level& level = levels_[size_t(l)];
    const size_t n = size_t(level.width) * 3;
    std::copy(row, row + n, level.band.begin() + ptrdiff_t(size_t(level.rows) * n));
    const int y = level.next_row++;
    ++level.rows;

    // The level below averages each 2 × 2 block; with sizes rounded down, a
    // last odd row or column has no place in it. Once a level is one pixel
    // high (or wide), the levels below it average along the other axis only.
    if (size_t(l) + 1 < levels_.size()) {
        Level& down = levels_[size_t(l) + 1];
        // fx is how many columns fold into one: 2, or 1 once the level is a single pixel wide.
        const int fx = level.width > 1 ? 2 : 1;
        const bool pairs = level.height > 1;
        if (pairs && y % 2 == 0) {
            level.pair.assign(row, row + n);
        } else if (y / (pairs ? 2 : 1) < down.height) {
            const float* above = pairs ? level.pair.data() : row;
            const float weight = 1.0f / float(fx * (pairs ? 2 : 1));
            std::vector<float> half_row(size_t(down.width) * 3);
            for (int x = 0; x < down.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // a and b are the channel's sample in the block's left and right columns; with
                    // fx 1, b is left out. Columns from 2 × down.width on are never read, so an
                    // odd last column drops out.
                    const size_t a = size_t(fx * x) * 3 + size_t(ch), b = a + size_t(fx - 1) * 3;
                    float sum = row[a] + (fx > 1 ? row[b] : 0.0f);
                    if (pairs) sum += above[a] + (fx > 1 ? above[b] : 0.0f);
                    half_row[size_t(x) * 3 + size_t(ch)] = sum * weight;
                }
            push_row(l + 1, half_row.data());
        }
    }
    // A band is flushed only when full or at the level's end, so it always starts at a multiple of
    // TILE and flush can find its tile row by division.
    if (level.rows == TILE || level.next_row == level.height) flush(l);
}

void ExrEnvmapWriter::flush(int l) {
    Level& level = levels_[size_t(l)];
    if (level.rows == 0) return;
    const size_t count = size_t(level.width) * 3 * size_t(level.rows);
    // The slices' origin is the band's first row, so OpenEXR finds the band's rows by their row
    // numbers in the level.
    const Imath::V2i origin(0, level.first_row);
    Imf::FrameBuffer buffer;
    try {
        if (half_) {
            halves_.resize(count);
            // halves_ is one buffer shared by all levels, which works because each band is
            // converted and written at once. Samples out of half range are counted for clamped().
            clamped_ += floats_to_halves(level.band.data(), halves_.data(), count);
            const size_t x_stride = 3 * sizeof(uint16_t), y_stride = x_stride * size_t(level.width);
            for (int ch = 0; ch < 3; ++ch)
                buffer.insert(std::string(1, "RGB"[ch]),
                              Imf::Slice::Make(Imf::HALF, halves_.data() + ch, origin, level.width,
                                               level.rows, x_stride, y_stride));
        } else {
            const size_t x_stride = 3 * sizeof(float), y_stride = x_stride * size_t(level.width);
            for (int ch = 0; ch < 3; ++ch)
                buffer.insert(std::string(1, "RGB"[ch]),
                              Imf::Slice::Make(Imf::FLOAT, level.band.data() + ch, origin,
                                               level.width, level.rows, x_stride, y_stride));
        }
        out_->setFrameBuffer(buffer);
        const int ty = level.first_row / TILE;
        out_->writeTiles(0, out_->numXTiles(l) - 1, ty, ty, l);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw file_.failure(e.what());
    }
    level.first_row += level.rows;
    level.rows = 0;
}

void ExrEnvmapWriter::finish() {
    for (const Level& level : levels_)
        if (level.next_row != level.height)
            throw file_.failure("not every row of the map was drawn");
    try {
        // Destroying the tiled file writes what remains of it, such as the offset table, and can
        // throw.
        out_.reset();
    } catch (const std::exception& e) {
        throw file_.failure(e.what());
    }
    // An error kept in the file during writing still fails the write, even when no exception
    // reached here.
    if (!file_.error().empty()) throw file_.failure(file_.error());
}
