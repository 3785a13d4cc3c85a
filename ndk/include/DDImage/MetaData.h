#pragma once
// Metadata an op publishes about its output: named values that travel with the
// image, such as the camera it was rendered through. Keys with the prefix
// "exr/" are written by the host as attributes of an OpenEXR file.
#include <map>
#include <string>
#include <vector>

namespace DD {
namespace Image {
namespace MetaData {

// The standard OpenEXR attribute for the world-to-camera matrix, 16 values.
extern const char* const WORLD_TO_CAMERA;

class Bundle {
  public:
    void clear() { values_.clear(); }
    void setData(const std::string& key, const double* values, int count) {
        values_[key].assign(values, values + count);
    }
    // The values stored under key, or null.
    const std::vector<double>* getData(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    bool empty() const { return values_.empty(); }

  private:
    std::map<std::string, std::vector<double>> values_;
};

}  // namespace MetaData
}  // namespace Image
}  // namespace DD
