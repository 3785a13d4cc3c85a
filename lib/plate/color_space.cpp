#include "lib/plate/color_space.h"

#include <OpenColorIO/OpenColorIO.h>

#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "lib/common/user_error.h"
#include "lib/plate/builtin_color_config.h"

namespace OCIO = OCIO_NAMESPACE;

struct OutputColor::Impl {
    std::string name;
    OCIO::ConstCPUProcessorRcPtr cpu;  // null: the node's own light, unchanged
    bool has_chromaticities = false;
    Chromaticities chromaticities = {};
    bool keeps_black = true;
};

namespace {

// The program's own spaces, and their primaries and white.
const char* const NODE_SPACE = "lin_rec709";
const Chromaticities REC709 = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
const Chromaticities ACES_AP1 = {
    {0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}};

std::string config_label(const std::string& config) {
    return config.empty() ? std::string("the built-in colour config")
                          : "OpenColorIO config '" + config + "'";
}

OCIO::ConstConfigRcPtr builtin_config() {
    std::istringstream text(BUILTIN_COLOR_CONFIG);
    return OCIO::Config::CreateFromStream(text);
}

// Configs and conversions, kept: a sequence converts every frame the same way.
class ColorCache {
  public:
    OCIO::ConstConfigRcPtr config(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        return config_locked(path);
    }

    std::shared_ptr<const OutputColor::Impl> color(const std::string& path,
                                                   const std::string& space,
                                                   const std::string& where) {
        std::lock_guard<std::mutex> hold(lock_);
        auto key = std::make_pair(path, space);
        auto found = colors_.find(key);
        if (found != colors_.end()) return found->second;
        auto made = make_color(path, space, where);
        colors_[key] = made;
        return made;
    }

  private:
    OCIO::ConstConfigRcPtr config_locked(const std::string& path) {
        auto found = configs_.find(path);
        if (found != configs_.end()) return found->second;
        OCIO::ConstConfigRcPtr c;
        try {
            c = path.empty() ? builtin_config() : OCIO::Config::CreateFromFile(path.c_str());
            c->validate();
        } catch (const OCIO::Exception& e) {
            throw UserError("cannot use " + config_label(path) + ": " + e.what());
        }
        configs_[path] = c;
        return c;
    }

    std::shared_ptr<const OutputColor::Impl> make_color(const std::string& path,
                                                        const std::string& space,
                                                        const std::string& where) {
        OCIO::ConstConfigRcPtr dst = config_locked(path);
        // The program's own spaces stay at hand beside a studio's.
        if (!path.empty() && !dst->getColorSpace(space.c_str()) &&
            config_locked("")->getColorSpace(space.c_str()))
            return make_color("", space, where);
        if (!dst->getColorSpace(space.c_str())) {
            std::string list;
            for (int i = 0; i < dst->getNumColorSpaces(); ++i)
                list += std::string(i ? ", " : "") + dst->getColorSpaceNameByIndex(i);
            throw UserError("bad " + where + " '" + space + "': " +
                            (path.empty() ? std::string("expected one of ")
                                          : config_label(path) + " has no such colour space; "
                                                                 "its spaces are: ") +
                            list);
        }
        auto impl = std::make_shared<OutputColor::Impl>();
        impl->name = dst->getColorSpace(space.c_str())->getName();
        try {
            OCIO::ConstProcessorRcPtr p;
            if (path.empty()) {
                p = dst->getProcessor(NODE_SPACE, space.c_str());
            } else {
                OCIO::ConstConfigRcPtr src = config_locked("");
                p = OCIO::Config::GetProcessorFromConfigs(src, NODE_SPACE, dst, space.c_str());
            }
            if (!p->isNoOp()) impl->cpu = p->getDefaultCPUProcessor();
        } catch (const OCIO::Exception& e) {
            throw UserError("cannot convert to colour space '" + space + "' of " +
                            config_label(path) + ": " + e.what());
        }
        if (path.empty()) {
            impl->has_chromaticities = true;
            impl->chromaticities = impl->name == "acescg" ? ACES_AP1 : REC709;
        }
        float black[3] = {0, 0, 0};
        if (impl->cpu) impl->cpu->applyRGB(black);
        impl->keeps_black = black[0] == 0 && black[1] == 0 && black[2] == 0;
        return impl;
    }

    std::mutex lock_;
    std::map<std::string, OCIO::ConstConfigRcPtr> configs_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const OutputColor::Impl>> colors_;
};

ColorCache& cache() {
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
    c.impl_ = cache().color(config, space, where);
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

void OutputColor::apply(float rgb[3]) const {
    if (impl_->cpu) impl_->cpu->applyRGB(rgb);
}
