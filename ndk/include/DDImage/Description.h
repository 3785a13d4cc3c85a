#pragma once
// Registration records that plug-ins build in their static initializers.
#include "DDImage/Version.h"

namespace DD {
namespace Image {

class Description {
  public:
    // The compile stamp of the plug-in: its build date, " for ", the interface version.
    const char* compiled;

  protected:
    Description() : compiled(__DATE__ " for " kDDImageVersion) {}
    // Finishes construction: hands the record to the host's registry through add.
    void ctor2(void (*add)(Description*));
};

}  // namespace Image
}  // namespace DD
