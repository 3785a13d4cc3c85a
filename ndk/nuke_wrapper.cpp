// The wrapper around plug-in image ops: forwards everything to the op it owns.
#include "DDImage/NukeWrapper.h"

#include "DDImage/Knobs.h"

namespace DD {
namespace Image {

NukeWrapper::NukeWrapper(Iop* op) : Iop(op->node()), iop_(op), mix_(true), mask_(true) {
    inputs(op->inputs());
}

NukeWrapper::~NukeWrapper() {
    delete iop_;
}

const char* NukeWrapper::Class() const {
    return iop_->Class();
}
const char* NukeWrapper::node_help() const {
    return iop_->node_help();
}

// The mix and mask switches are recorded for the host program; this host
// adds no controls of its own for them.
void NukeWrapper::knobs(Knob_Closure& f) {
    iop_->knobs(f);
}

bool NukeWrapper::test_input(int n, Op* op) const {
    return iop_->test_input(n, op);
}
Op* NukeWrapper::default_input(int n) const {
    return iop_->default_input(n);
}
int NukeWrapper::split_input(int n) const {
    return iop_->split_input(n);
}

const OutputContext& NukeWrapper::inputContext(int n, int k, OutputContext& ctx) const {
    // The op answers for its own context, which is the wrapper's.
    iop_->setOutputContext(outputContext());
    return iop_->inputContext(n, k, ctx);
}

const char* NukeWrapper::input_label(int n, char* buffer) const {
    return iop_->input_label(n, buffer);
}
void NukeWrapper::append(Hash& hash) {
    iop_->append(hash);
}

void NukeWrapper::pass_down() {
    iop_->setOutputContext(outputContext());
    iop_->inputs_ = inputs_;
    iop_->invalidate();
}

void NukeWrapper::_validate(bool for_real) {
    pass_down();
    iop_->validate(for_real);
    info_ = iop_->info();
}

void NukeWrapper::_open() {
    // The wrapper holds the knobs, so its hash decides when the output is
    // made again; the op's own hash does not see them.
    iop_->opened_.store(false, std::memory_order_release);
    iop_->open();
}
void NukeWrapper::_close() {
    iop_->close();
}

const MetaData::Bundle& NukeWrapper::_fetchMetaData(const char* key) {
    return iop_->_fetchMetaData(key);
}

void NukeWrapper::engine(int y, int x, int r, ChannelMask channels, Row& row) {
    iop_->engine(y, x, r, channels, row);
}

void NukeWrapper::_request(int x, int y, int r, int t, ChannelMask channels, int count) {
    iop_->_request(x, y, r, t, channels, count);
}

}  // namespace Image
}  // namespace DD
