// Ops: registration, inputs, the life cycle and errors.
#include "DDImage/Op.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "DDImage/Iop.h"
#include "DDImage/Knob.h"
#include "DDImage/Knobs.h"
#include "ndk/host.h"

namespace DD {
namespace Image {

namespace {

// Built on first use: plug-in initializers may run before this library's own.
std::map<std::string, const Op::Description*>& registry() {
    // A function-local static is built on the first call, whatever order static initializers run
    // in.
    static std::map<std::string, const Op::Description*> r;
    return r;
}

}  // namespace

void Description::ctor2(void (*add)(Description*)) {
    add(this);
}

void Op::Description::add(DD::Image::Description* d) {
    const Op::Description* od = static_cast<const Op::Description*>(d);
    // Registering a name again replaces the earlier description.
    registry()[od->name] = od;
}

Op::Description::~Description() {
    auto it = registry().find(name);
    // Erased only if the entry still points to this description, so a later one registered under
    // the same name survives.
    if (it != registry().end() && it->second == this) registry().erase(it);
}

const Op::Description* Op::Description::find(const char* name) {
    auto it = registry().find(name ? name : "");
    return it == registry().end() ? nullptr : it->second;
}

std::vector<const char*> Op::Description::names() {
    std::vector<const char*> out;
    // The pointers refer to the registry's keys and stay valid only while those entries exist.
    for (const auto& e : registry()) out.push_back(e.first.c_str());
    return out;
}

Op* Op::Description::build(Node* node) const {
    // An image-op constructor, when present, is used in preference to the general one.
    if (iop_constructor) return iop_constructor(node);
    return constructor(node);
}

void* Op::operator new(size_t size) {
    void* p = std::malloc(size);
    // Throws instead of returning null when malloc fails; paired with free in operator delete.
    if (!p) throw std::bad_alloc();
    return p;
}

void Op::operator delete(void* p) {
    std::free(p);
}

Op::Op(Node* node) : node_(node), valid_(false), real_valid_(false), opened_(false) {}

Op::~Op() {
    for (Knob* k : knobs_) delete k;
}

void Op::knobs(Knob_Closure&) {}

Knob* Op::knob(const char* name) const {
    for (Knob* k : knobs_)
        if (std::strcmp(k->name(), name) == 0) return k;
    return nullptr;
}

void Op::inputs(int n) {
    // A negative count becomes 0; existing splits are kept and a new input gets one empty split.
    inputs_.resize(n < 0 ? 0 : n);
    for (auto& splits : inputs_)
        if (splits.empty()) splits.push_back(nullptr);
}

Op* Op::input(int n, int k) const {
    if (n < 0 || n >= inputs() || k < 0 || k >= static_cast<int>(inputs_[n].size())) return nullptr;
    return inputs_[n][k];
}

bool Op::test_input(int, Op*) const {
    return true;
}
Op* Op::default_input(int) const {
    return nullptr;
}
int Op::split_input(int) const {
    return 1;
}

const OutputContext& Op::inputContext(int, int, OutputContext& ctx) const {
    ctx = context_;
    return ctx;
}

const char* Op::input_label(int, char*) const {
    return nullptr;
}

void Op::append(Hash&) {}

Hash Op::hash() {
    Hash h;
    h.append(Class());
    // Each knob's name and script text go into the hash, then the op's own additions and each
    // input's hash in turn, so a change to any knob upstream changes this hash; an empty split
    // adds 0.
    for (Knob* k : knobs_) {
        h.append(k->name());
        h.append(k->to_script().c_str());
    }
    append(h);
    for (const auto& splits : inputs_)
        for (Op* in : splits) {
            if (in)
                h.append(in->hash());
            else
                h.append(0);
        }
    return h;
}

void Op::set_input(int n, int k, Op* op) {
    if (n < 0 || k < 0) return;
    // Input and split counts grow on demand; negative indexes are ignored.
    if (n >= inputs()) inputs(n + 1);
    if (k >= static_cast<int>(inputs_[n].size())) inputs_[n].resize(k + 1, nullptr);
    inputs_[n][k] = op;
}

void Op::set_split_count(int n, int count) {
    if (n < 0) return;
    if (n >= inputs()) inputs(n + 1);
    // Counts below 1 become 1, so every input keeps at least one split.
    inputs_[n].resize(count < 1 ? 1 : count, nullptr);
}

void Op::validate(bool for_real) {
    // A real validation also satisfies a request for a non-real one, so only a weaker state or an
    // invalidated op runs _validate again.
    if (valid_ && (real_valid_ || !for_real)) return;
    _validate(for_real);
    valid_ = true;
    real_valid_ = for_real;
    // The open output is kept only for what it was made from; anything else
    // starts a new render.
    if (!reusable_ || hash() != open_hash_) {
        reusable_ = false;
        opened_.store(false, std::memory_order_release);
    }
}

void Op::open() {
    // Checked once without the lock and again under it, so only one thread runs _open and later
    // callers return at once.
    if (opened_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(open_lock_);
    if (opened_.load(std::memory_order_relaxed)) return;
    if (!valid_ || !real_valid_) validate(true);
    _open();
    ++open_count_;
    // An output made with an error is made again: the error is reported anew.
    reusable_ = !hasError();
    if (reusable_) open_hash_ = hash();
    opened_.store(true, std::memory_order_release);
}

void Op::close() {
    std::lock_guard<std::mutex> lock(open_lock_);
    if (!opened_.load(std::memory_order_relaxed)) return;
    _close();
    // Cleared so the next validate forces a new open even if nothing changed.
    reusable_ = false;
    opened_.store(false, std::memory_order_release);
}

const MetaData::Bundle& Op::fetchMetaData(const char* key) {
    // Metadata needs at least a non-real validation.
    if (!valid_) validate(false);
    return _fetchMetaData(key);
}

const MetaData::Bundle& Op::_fetchMetaData(const char*) {
    static const MetaData::Bundle nothing;
    return nothing;
}

namespace MetaData {
const char* const WORLD_TO_CAMERA = "exr/worldToCamera";
}

void Op::invalidate() {
    valid_ = false;
    real_valid_ = false;
}

void Op::_validate(bool) {}
void Op::_open() {}
void Op::_close() {}

namespace {

std::string format_message(const char* format, va_list ap) {
    char small[512];
    va_list ap2;
    va_copy(ap2, ap);
    // The first attempt uses the stack buffer; when the message is longer, n gives its length and
    // ap2 formats it again, since ap is already consumed. A 600-character message resizes to 601
    // for the terminator, then trims to 600. A negative n leaves the message empty.
    int n = std::vsnprintf(small, sizeof small, format, ap);
    std::string message;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        message = small;
    } else if (n >= 0) {
        message.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&message[0], message.size(), format, ap2);
        message.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return message;
}

}  // namespace

void Op::error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string message = format_message(format, ap);
    va_end(ap);
    // Without a node the message goes to standard error.
    if (node_)
        node_->report_error(message);
    else
        std::fprintf(stderr, "error: %s\n", message.c_str());
}

void Op::warning(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string message = format_message(format, ap);
    va_end(ap);
    if (node_)
        node_->report_warning(message);
    else
        std::fprintf(stderr, "warning: %s\n", message.c_str());
}

bool Op::hasError() const {
    // An op without a node never reports an error or an abort.
    return node_ && node_->has_error();
}
bool Op::aborted() const {
    return node_ && node_->aborted();
}
void Op::abort() {
    if (node_) node_->abort();
}

}  // namespace Image
}  // namespace DD
