#pragma once
// The wrapper the host puts around an image op. It owns the op and forwards the
// host's calls to it. Whether the standard mix and mask controls apply is
// recorded (noMix, noMask); this host implements neither control.
#include "DDImage/Iop.h"

namespace DD {
namespace Image {

class NukeWrapper : public Iop {
  public:
    explicit NukeWrapper(Iop* op);
    ~NukeWrapper() override;

    NukeWrapper* noMix() {
        mix_ = false;
        return this;
    }
    NukeWrapper* noMask() {
        mask_ = false;
        return this;
    }
    bool mixEnabled() const { return mix_; }
    bool maskEnabled() const { return mask_; }
    Iop* wrapped_iop() const { return iop_; }

    const char* Class() const override;
    const char* node_help() const override;
    void knobs(Knob_Closure& f) override;
    bool test_input(int n, Op* op) const override;
    Op* default_input(int n) const override;
    int split_input(int n) const override;
    const OutputContext& inputContext(int n, int k, OutputContext& ctx) const override;
    const char* input_label(int n, char* buffer) const override;
    void append(Hash& hash) override;

  protected:
    void _validate(bool for_real) override;
    void _open() override;
    void _close() override;
    const MetaData::Bundle& _fetchMetaData(const char* key) override;
    void engine(int y, int x, int r, ChannelMask channels, Row& row) override;
    void _request(int x, int y, int r, int t, ChannelMask channels, int count) override;

  private:
    void pass_down();  // gives the op this wrapper's context and inputs

    Iop* iop_;
    bool mix_;
    bool mask_;
};

}  // namespace Image
}  // namespace DD
