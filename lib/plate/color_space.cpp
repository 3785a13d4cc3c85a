/*
 * Turns a config path and a colour space name into a conversion from the node's linear Rec. 709
 * light, shared through a process-wide cache. ColorCache keeps each config beside the stat state
 * of its file, and each conversion beside the config object it was built from, so a changed file
 * brings a fresh read and fresh conversions. make_color picks the source of a conversion: the
 * built-in lin_rec709, a studio space taken as linear Rec. 709, or the built-in config exchanged
 * with the studio config. OutputColor's methods only read the Impl that open returns. Every fault
 * is reported as a UserError naming the config, the flag or the space.
 */
#include "lib/plate/color_space.h"

#include <OpenColorIO/OpenColorIO.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <sstream>
#include <tuple>
#include <utility>

#include "lib/common/text_file.h"
#include "lib/common/user_error.h"
#include "lib/plate/builtin_color_config.h"

namespace OCIO = OCIO_NAMESPACE;

// Built once by make_color, then shared read-only by every OutputColor opened with the same
// config, space and linear choice.
struct OutputColor::Impl {
    std::string name;
    std::string config_label;
    std::string assumed_linear;        // the studio space entered as linear Rec. 709
    std::string linear_role;           // the role it was assumed from; empty when named
    std::string linear_where;          // the flag or argument that names another
    OCIO::ConstCPUProcessorRcPtr cpu;  // null: the node's own light, unchanged
    bool has_chromaticities = false;
    Chromaticities chromaticities = {};
    // True when the conversion maps (0, 0, 0) to (0, 0, 0), and also when there is no conversion
    // at all.
    bool keeps_black = true;
};

namespace {

// The program's own spaces, and their primaries and white.
const char* const NODE_SPACE = "lin_rec709";
// Red, green and blue primaries, then the white point, as CIE xy pairs.
const Chromaticities REC709 = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
const Chromaticities ACES_AP1 = {
    {0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}};

// An empty path stands for the built-in config in every message.
std::string config_label(const std::string& config) {
    return config.empty() ? std::string("the built-in colour config")
                          : "OpenColorIO config '" + config + "'";
}

// The text is parsed on each call, but config_locked only calls this once. The empty path always
// gets the default FileState, so its cached entry always matches.
OCIO::ConstConfigRcPtr builtin_config() {
    std::istringstream text(BUILTIN_COLOR_CONFIG);
    return OCIO::Config::CreateFromStream(text);
}

// A config file's state: another file or a write to it gives another one.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtime_ns = 0, ctime_ns = 0;

    // A failed stat leaves exists false and every field zero, so a file that appears later
    // compares unequal. Times are folded into nanoseconds: 5 s and 7 ns give 5000000007.
    static FileState of(const std::string& path) {
        FileState f;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return f;
        f.exists = true;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.size = st.st_size;
        f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        f.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        return f;
    }
    // Any differing field counts as a change: a rewrite in place changes size or the times, and a
    // file put in its place changes the inode.
    bool operator==(const FileState& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns;
    }
};

// Reads a studio config as a regular file of bounded size (a FIFO would block,
// a device could run forever); its relative search paths stay relative to its
// folder, as OpenColorIO's own reading of a file leaves them.
OCIO::ConstConfigRcPtr read_config(const std::string& path) {
    std::string bytes;
    try {
        bytes = read_text_file(path, "OpenColorIO config");
    } catch (const UserError& e) {
        // Told as every other fault of the config is: "cannot use" it, and why.
        const std::string said = "cannot read OpenColorIO config '" + path + "': ";
        // For example, "cannot read OpenColorIO config 'a.ocio': too large" becomes "cannot use
        // OpenColorIO config 'a.ocio': too large". A message without that prefix is kept whole
        // after the new one.
        const bool prefixed = e.problem.compare(0, said.size(), said) == 0;
        throw UserError("cannot use " + config_label(path) + ": " +
                        (prefixed ? e.problem.substr(said.size()) : e.problem));
    }
    std::istringstream text(bytes);
    // An editable copy is needed to set the working directory.
    OCIO::ConfigRcPtr c = OCIO::Config::CreateFromStream(text)->createEditableCopy();
    const size_t slash = path.rfind('/');
    // For "looks/studio.ocio" the working directory is "looks", and a bare file name gives an
    // empty one.
    c->setWorkingDir(slash == std::string::npos ? "" : path.substr(0, slash).c_str());
    return c;
}

// Configs and conversions, kept while their files stay as they were: a
// sequence converts every frame the same way, and an edited config, or another
// file under the same name, is read afresh.
class ColorCache {
  public:
    OCIO::ConstConfigRcPtr config(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        return config_locked(path);
    }

    std::shared_ptr<const OutputColor::Impl> color(const std::string& path,
                                                   const std::string& space,
                                                   const std::string& where,
                                                   const std::string& linear,
                                                   const std::string& linear_where) {
        std::lock_guard<std::mutex> hold(lock_);
        const OCIO::ConstConfigRcPtr dst = config_locked(path);
        auto key = std::make_tuple(path, space, linear);
        auto found = colors_.find(key);
        // A cached conversion is reused only if it was made from the very config object that is
        // current now, so a reread config rebuilds it. where and linear_where are not part of the
        // key, so a reused conversion keeps the linear_where it was first made with.
        if (found != colors_.end() && found->second.first == dst) return found->second.second;
        auto made = make_color(path, space, where, linear, linear_where);
        // This replaces any entry made from an older config.
        colors_[key] = {dst, made};
        return made;
    }

  private:
    OCIO::ConstConfigRcPtr config_locked(const std::string& path) {
        // The built-in config has no file, so it is never stat'ed.
        const FileState state = path.empty() ? FileState() : FileState::of(path);
        auto found = configs_.find(path);
        if (found != configs_.end() && found->second.first == state) return found->second.second;
        // The files an edited config names (its LUTs) may have changed with it.
        if (found != configs_.end()) OCIO::ClearAllCaches();
        OCIO::ConstConfigRcPtr c;
        try {
            c = path.empty() ? builtin_config() : read_config(path);
            // Validating inside the try turns a broken config into a UserError. Nothing is cached
            // then, so the next call reads the file again.
            c->validate();
        } catch (const OCIO::Exception& e) {
            throw UserError("cannot use " + config_label(path) + ": " + e.what());
        }
        configs_[path] = {state, c};
        return c;
    }

    // Names are joined with ", " in the config's order, for error messages.
    static std::string space_list(const OCIO::ConstConfigRcPtr& config) {
        std::string list;
        for (int i = 0; i < config->getNumColorSpaces(); ++i)
            list += std::string(i ? ", " : "") + config->getColorSpaceNameByIndex(i);
        return list;
    }

    std::shared_ptr<const OutputColor::Impl> make_color(const std::string& path,
                                                        const std::string& space,
                                                        const std::string& where,
                                                        const std::string& linear,
                                                        const std::string& linear_where) {
        // make_color runs under lock_ through color(), so it calls config_locked directly. This
        // returns the config just cached.
        OCIO::ConstConfigRcPtr dst = config_locked(path);
        // The program's own spaces stay at hand beside a studio's.
        if (!path.empty() && !dst->getColorSpace(space.c_str()) &&
            config_locked("")->getColorSpace(space.c_str()))
            return make_color("", space, where, "", linear_where);
        // A linear space only has meaning inside a studio config.
        if (path.empty() && !linear.empty())
            throw UserError("bad " + linear_where + " '" + linear +
                            "': it names a space of a studio OpenColorIO config, and none is "
                            "named");
        if (!dst->getColorSpace(space.c_str()))
            throw UserError("bad " + where + " '" + space + "': " +
                            (path.empty() ? std::string("expected one of ")
                                          : config_label(path) + " has no such colour space; "
                                                                 "its spaces are: ") +
                            space_list(dst));
        auto impl = std::make_shared<OutputColor::Impl>();
        // The config's own name for the space, which is what name() reports.
        impl->name = dst->getColorSpace(space.c_str())->getName();
        impl->config_label = config_label(path);
        // A studio config without the exchange through ACES2065-1 is entered
        // at the space that holds linear Rec. 709.
        if (!path.empty()) {
            // The order of precedence is: a linear space named explicitly, then exchange through
            // the interchange role, then the scene_linear space taken as linear Rec. 709.
            if (!linear.empty()) {
                if (!dst->getColorSpace(linear.c_str()))
                    throw UserError(
                        "bad " + linear_where + " '" + linear + "': " + config_label(path) +
                        " has no such colour space; its spaces are: " + space_list(dst));
                impl->assumed_linear = dst->getColorSpace(linear.c_str())->getName();
            } else if (!dst->hasRole(OCIO::ROLE_INTERCHANGE_SCENE)) {
                OCIO::ConstColorSpaceRcPtr scene = dst->getColorSpace(OCIO::ROLE_SCENE_LINEAR);
                if (!scene)
                    throw UserError("cannot convert to colour space '" + space + "' of " +
                                    config_label(path) + ": it has neither an " +
                                    OCIO::ROLE_INTERCHANGE_SCENE + " nor a " +
                                    OCIO::ROLE_SCENE_LINEAR + " role (" + linear_where +
                                    " names its space of linear Rec. 709)");
                impl->assumed_linear = scene->getName();
                // linear_role is set only on this branch, so assumption_warning has text only when
                // scene_linear was assumed.
                impl->linear_role = OCIO::ROLE_SCENE_LINEAR;
                impl->linear_where = linear_where;
            }
        }
        try {
            OCIO::ConstProcessorRcPtr p;
            // The three sources match the three cases above: the built-in config alone, the
            // assumed studio space, or exchange between the two configs.
            if (path.empty()) {
                p = dst->getProcessor(NODE_SPACE, space.c_str());
            } else if (!impl->assumed_linear.empty()) {
                p = dst->getProcessor(impl->assumed_linear.c_str(), space.c_str());
            } else {
                OCIO::ConstConfigRcPtr src = config_locked("");
                p = OCIO::Config::GetProcessorFromConfigs(src, NODE_SPACE, dst, space.c_str());
            }
            // A no-op conversion leaves cpu null, so apply changes nothing and keeps_black stays
            // true.
            if (!p->isNoOp()) impl->cpu = p->getDefaultCPUProcessor();
        } catch (const OCIO::Exception& e) {
            throw UserError("cannot convert to colour space '" + space + "' of " +
                            config_label(path) + ": " + e.what());
        }
        // Primaries are known only for built-in spaces: acescg gets AP1, every other built-in name
        // gets Rec. 709, and studio spaces report none.
        if (path.empty()) {
            impl->has_chromaticities = true;
            impl->chromaticities = impl->name == "acescg" ? ACES_AP1 : REC709;
        }
        // Black is run through the conversion to find out whether the conversion adds an offset.
        float black[3] = {0, 0, 0};
        if (impl->cpu) impl->cpu->applyRGB(black);
        impl->keeps_black = black[0] == 0 && black[1] == 0 && black[2] == 0;
        return impl;
    }

    std::mutex lock_;
    // Keyed by path, with "" for the built-in config.
    std::map<std::string, std::pair<FileState, OCIO::ConstConfigRcPtr>> configs_;
    // Each conversion beside the config it was made from.
    std::map<std::tuple<std::string, std::string, std::string>,
             std::pair<OCIO::ConstConfigRcPtr, std::shared_ptr<const OutputColor::Impl>>>
        colors_;
};

ColorCache& cache() {
    // Never deleted, so the cache stays usable during static destruction.
    static ColorCache* c = new ColorCache;  // lives as long as the program
    return *c;
}

}  // namespace

std::vector<std::string> color_space_names(const std::string& config) {
    OCIO::ConstConfigRcPtr c = cache().config(config);
    std::vector<std::string> names;
    for (int i = 0; i < c->getNumColorSpaces(); ++i)
        names.push_back(c->getColorSpaceNameByIndex(i));
    return names;
}

OutputColor OutputColor::open(const std::string& config, const std::string& space,
                              const std::string& where) {
    OutputColor c;
    // This overload never takes a linear space, and "--ocio-linear" appears only in its messages.
    c.impl_ = cache().color(config, space, where, "", "--ocio-linear");
    return c;
}

OutputColor OutputColor::open(const ExrOptions& options, const std::string& where,
                              const std::string& linear_where) {
    OutputColor c;
    c.impl_ = cache().color(options.ocio_config, options.colorspace, where, options.ocio_linear,
                            linear_where);
    return c;
}

const std::string& OutputColor::name() const {
    return impl_->name;
}

const Chromaticities* OutputColor::chromaticities() const {
    return impl_->has_chromaticities ? &impl_->chromaticities : nullptr;
}

bool OutputColor::keeps_black() const {
    return impl_->keeps_black;
}

// Converts in place, and leaves rgb unchanged when there is no conversion.
void OutputColor::apply(float rgb[3]) const {
    if (impl_->cpu) impl_->cpu->applyRGB(rgb);
}

const std::string& OutputColor::assumed_linear() const {
    return impl_->assumed_linear;
}

std::string OutputColor::assumption_warning() const {
    // Returns an empty string when no space was assumed.
    if (impl_->linear_role.empty()) return "";
    return impl_->config_label + " has no " + OCIO::ROLE_INTERCHANGE_SCENE + " role: its " +
           impl_->linear_role + " space '" + impl_->assumed_linear +
           "' is taken as the plate's linear Rec. 709 (" + impl_->linear_where + " names another)";
}

void OutputColor::refuse_nan(size_t nan_pixels) const {
    // A count of 1 reads "pixel", and any other count reads "pixels".
    if (nan_pixels == 0) return;
    throw UserError("cannot convert to colour space '" + impl_->name + "' of " +
                    impl_->config_label + ": its transform gives NaN for " +
                    std::to_string(nan_pixels) + (nan_pixels == 1 ? " pixel" : " pixels") +
                    " of the frame");
}
