// The host's script nodes: knob values, input connections at per-split
// contexts, and the life cycle driven for a host program.
#include <algorithm>
#include <cstdint>
#include <exception>

#include "DDImage/Knobs.h"
#include "ndk/host.h"
#include "ndk/knob_numbers.h"
#include "ndk/knob_text.h"

namespace DD {
namespace Image {

// Records the knobs an op declares.
class KnobRecorder : public Knob_Closure {
  public:
    explicit KnobRecorder(Op* op) : op_(op) {}
    Knob* operator()(int type, StoreType datatype, void* pointer, const char* name,
                     const char* label, const void* extra) override {
        // Each declared knob becomes a new Knob appended to the op's list, which the op owns and
        // deletes in its destructor.
        Knob* k = new Knob(op_, type, datatype, pointer, name, label, extra);
        op_->knobs_.push_back(k);
        return k;
    }
    void setRange(double minimum, double maximum) override {
        // Range and flags apply to the most recently declared knob and are dropped if none has
        // been declared yet.
        if (!op_->knobs_.empty()) op_->knobs_.back()->set_range(minimum, maximum);
    }
    void setFlags(Knob::FlagMask flags) override {
        if (!op_->knobs_.empty()) op_->knobs_.back()->set_flag(flags);
    }
    bool makeKnobs() const override { return true; }

  private:
    Op* op_;
};

namespace {

// Expects a non-empty map: callers store a key before interpolating. Before the first key or after
// the last, the nearest key holds; between keys the value is linear, so keys {0: {0}, 10: {100}}
// give 25 at frame 2.5. The element count is taken from the lower key.
std::vector<double> interpolate(const std::map<double, std::vector<double>>& keys, double frame) {
    auto hi = keys.lower_bound(frame);
    if (hi == keys.begin()) return hi->second;
    if (hi == keys.end()) return std::prev(hi)->second;
    if (hi->first == frame) return hi->second;
    auto lo = std::prev(hi);
    const double t = (frame - lo->first) / (hi->first - lo->first);
    std::vector<double> v(lo->second.size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = lo->second[i] + (hi->second[i] - lo->second[i]) * t;
    return v;
}

std::vector<intptr_t> instance_key(const Op* consumer, int n, int k) {
    // A consumer op, its input number and its split index identify one instance, so the same
    // request always gets the same op back.
    return {reinterpret_cast<intptr_t>(consumer), n, k};
}

}  // namespace

Node::Node(const std::string& class_name, const Op::Description* d)
    : class_name_(class_name), description_(d), op_(nullptr), has_error_(false), aborted_(false) {}

Node* Node::create(const char* class_name, std::string* why) {
    const Op::Description* d = Op::Description::find(class_name);
    // An unknown class is reported together with every registered name.
    if (!d) {
        if (why) {
            *why = std::string("unknown node class \"") + (class_name ? class_name : "") +
                   "\" (known:";
            for (const char* n : Op::Description::names()) *why += std::string(" ") + n;
            *why += ")";
        }
        return nullptr;
    }
    // A factory that throws or returns no op deletes the half-made node, so callers only ever
    // receive a node with an op.
    Node* node = new Node(class_name, d);
    try {
        node->op_ = node->make_op();
    } catch (const std::exception& e) {
        if (why) *why = std::string("creating a ") + class_name + " failed: " + e.what();
        delete node;
        return nullptr;
    }
    if (!node->op_) {
        if (why) *why = std::string("the factory of ") + class_name + " returned no op";
        delete node;
        return nullptr;
    }
    // One unconnected slot per input the op declares.
    node->inputs_.assign(node->op_->inputs(), nullptr);
    return node;
}

Op* Node::make_op() {
    // Each op built here records its own knobs, which is why stored settings are written again to
    // every instance in store_knobs.
    Op* op = description_->build(this);
    if (op) {
        KnobRecorder recorder(op);
        op->knobs(recorder);
    }
    return op;
}

Node::~Node() {
    // Consumers lose this input.
    for (Node* c : std::vector<Node*>(consumers_))
        for (int n = 0; n < static_cast<int>(c->inputs_.size()); ++n)
            if (c->inputs_[n] == this) c->set_input(n, nullptr);
    // Disconnecting its own inputs deletes the instances the upstream nodes made for this node's
    // ops and removes it from their consumer lists, before those ops are deleted.
    for (int n = 0; n < static_cast<int>(inputs_.size()); ++n)
        if (inputs_[n]) set_input(n, nullptr);
    for (auto& e : instances_) delete e.second;
    delete op_;
}

Iop* Node::iop() const {
    return dynamic_cast<Iop*>(op_);
}

void Node::store_knobs(Op* op, double frame) {
    // Only knobs with a setting are written; an animated knob gets its keys interpolated at the
    // given frame, and the text is passed along unchanged.
    for (Knob* k : op->knob_list()) {
        auto s = settings_.find(k->name());
        if (s == settings_.end()) continue;
        if (s->second.keys.empty())
            k->store(s->second.numbers, s->second.text);
        else
            k->store(interpolate(s->second.keys, frame), s->second.text);
    }
    // Invalidated so the next validate runs again with the new values.
    op->invalidate();
}

Knob* Node::named_knob(const char* name, std::string* why) const {
    Knob* k = op_->knob(name ? name : "");
    if (!k && why) *why = std::string("no knob \"") + (name ? name : "") + "\" on " + class_name_;
    return k;
}

void Node::apply(const Knob& k, const Setting& s) {
    // Replaces the whole setting, so setting a plain value drops any keys the knob had. The main
    // op then gets the values at the node's frame and each instance at its own output frame.
    settings_[k.name()] = s;
    store_knobs(op_, context_.frame());
    for (auto& e : instances_) store_knobs(e.second, e.second->outputContext().frame());
}

bool Node::set_knob(const char* name, const char* text, std::string* why) {
    Knob* k = named_knob(name, why);
    if (!k) return false;
    Setting s;
    if (!ndk::parse_knob_text(*k, text, s.numbers, s.text, why)) return false;
    apply(*k, s);
    return true;
}

bool Node::set_knob(const char* name, const std::vector<double>& numbers, std::string* why) {
    Knob* k = named_knob(name, why);
    if (!k) return false;
    Setting s;
    s.numbers = numbers;
    if (!ndk::check_knob_numbers(*k, s.numbers, why)) return false;
    apply(*k, s);
    return true;
}

bool Node::set_knob(const char* name, bool on, std::string* why) {
    Knob* k = named_knob(name, why);
    if (!k) return false;
    // Only boolean knobs take this overload; any other knob is refused, quoting "true" or "false"
    // as the value given.
    if (k->ClassID() != BOOL_KNOB) return ndk::refuse_knob_value(*k, on ? "true" : "false", why);
    Setting s;
    s.numbers = {on ? 1.0 : 0.0};
    apply(*k, s);
    return true;
}

Knob* Node::animatable_knob(const char* name, std::string* why) const {
    Knob* k = named_knob(name, why);
    if (!k) return nullptr;
    if (!ndk::knob_is_animatable(*k)) {
        if (why) *why = std::string("knob \"") + k->name() + "\" cannot be animated";
        return nullptr;
    }
    return k;
}

void Node::add_key(const Knob& k, double frame, const std::vector<double>& numbers) {
    // A key at a frame that already has one replaces it; an existing text is kept.
    Setting& s = settings_[k.name()];
    s.keys[frame] = numbers;
    auto store = [&](Op* op, double at) {
        // An instance op without this knob is skipped but is still invalidated.
        if (Knob* mine = op->knob(k.name())) mine->store(interpolate(s.keys, at), s.text);
        op->invalidate();
    };
    store(op_, context_.frame());
    for (auto& e : instances_) store(e.second, e.second->outputContext().frame());
}

bool Node::set_key(const char* name, double frame, const char* text, std::string* why) {
    Knob* k = animatable_knob(name, why);
    if (!k) return false;
    std::vector<double> numbers;
    std::string unused;
    // The parsed text is discarded because animatable knobs all take numbers.
    if (!ndk::parse_knob_text(*k, text, numbers, unused, why)) return false;
    add_key(*k, frame, numbers);
    return true;
}

bool Node::set_key(const char* name, double frame, const std::vector<double>& numbers,
                   std::string* why) {
    Knob* k = animatable_knob(name, why);
    if (!k) return false;
    std::vector<double> checked = numbers;
    if (!ndk::check_key_numbers(*k, checked, why)) return false;
    add_key(*k, frame, checked);
    return true;
}

bool Node::set_input(int n, Node* input, std::string* why) {
    // A null input is allowed and disconnects input n.
    if (n < 0 || n >= static_cast<int>(inputs_.size())) {
        if (why) *why = class_name_ + " has no input " + std::to_string(n);
        return false;
    }
    if (input) {
        // Refuse cycles: this node must not be upstream of its new input.
        std::vector<Node*> todo{input};
        while (!todo.empty()) {
            // Walks everything upstream of the new input; reaching this node means a cycle. With A
            // feeding B, connecting B into A starts at B, finds A among B's inputs and refuses.
            Node* t = todo.back();
            todo.pop_back();
            if (t == this) {
                if (why)
                    *why = "connecting input " + std::to_string(n) + " of " + class_name_ +
                           " would make a cycle";
                return false;
            }
            for (Node* i : t->inputs_)
                if (i) todo.push_back(i);
        }
        // Only the main op is asked whether it accepts the input.
        if (!op_->test_input(n, input->op_)) {
            if (why)
                *why = std::string("input ") + std::to_string(n) + " of " + class_name_ +
                       " does not accept a " + input->class_name_;
            return false;
        }
    }
    Node* old = inputs_[n];
    inputs_[n] = input;
    if (old) {
        std::vector<Op*> mine{op_};
        for (auto& e : instances_) mine.push_back(e.second);
        for (Op* op : mine) {
            // Deletes the instances the old input made for this op on input n, split by split from
            // 0 until the first missing split, at most 1024, then leaves the op with one empty
            // split.
            for (int k = 0; k < 1024; ++k) {
                auto it = old->instances_.find(instance_key(op, n, k));
                if (it == old->instances_.end()) break;
                delete it->second;
                old->instances_.erase(it);
            }
            op->set_split_count(n, 1);
            op->set_input(n, 0, nullptr);
            op->invalidate();
        }
        // This node stays a consumer of the old input while that input still feeds any other of
        // its inputs.
        if (std::find(inputs_.begin(), inputs_.end(), old) == inputs_.end())
            old->consumers_.erase(std::remove(old->consumers_.begin(), old->consumers_.end(), this),
                                  old->consumers_.end());
    }
    // Added only once, however many inputs it feeds.
    if (input && std::find(input->consumers_.begin(), input->consumers_.end(), this) ==
                     input->consumers_.end())
        input->consumers_.push_back(this);
    return true;
}

Node* Node::input(int n) const {
    return (n >= 0 && n < static_cast<int>(inputs_.size())) ? inputs_[n] : nullptr;
}

void Node::set_frame(double frame) {
    OutputContext ctx = context_;
    ctx.setFrame(frame);
    setOutputContext(ctx);
}

void Node::setOutputContext(const OutputContext& ctx) {
    context_ = ctx;
    // Only the main op is invalidated here; instances get their context when prepare reaches them.
    op_->invalidate();
}

Op* Node::instance_for(const Op* consumer, int n, int k) {
    // operator[] inserts an empty slot on the first request, which make_op then fills; later
    // requests reuse that op.
    Op*& op = instances_[instance_key(consumer, n, k)];
    if (!op) op = make_op();
    return op;
}

// Gives op its context and knob values, then connects every input split to an
// op of the input node evaluated at the context the op asks for.
void Node::prepare(Op* op, const OutputContext& ctx) {
    op->setOutputContext(ctx);
    store_knobs(op, ctx.frame());
    for (int n = 0; n < op->inputs(); ++n) {
        Node* in = n < static_cast<int>(inputs_.size()) ? inputs_[n] : nullptr;
        // A split count of zero or less still gives one split.
        int count = std::max(1, op->split_input(n));
        op->set_split_count(n, count);
        for (int k = 0; k < count; ++k) {
            if (!in) {
                // An unconnected input gets the op's default input, which may be null.
                op->set_input(n, k, op->default_input(n));
                continue;
            }
            OutputContext c;
            // Each split asks for its own context, so a split wanting frame 9 gets an upstream
            // instance prepared at frame 9.
            op->inputContext(n, k, c);
            Op* inst = in->instance_for(op, n, k);
            // Recurses up the graph; this ends because set_input refuses cycles.
            in->prepare(inst, c);
            op->set_input(n, k, inst);
        }
    }
}

void Node::validate(bool for_real) {
    {
        std::lock_guard<std::mutex> lock(errors_lock_);
        // Only the flag is cleared; the messages stay until clear_errors.
        has_error_ = false;
    }
    aborted_.store(false, std::memory_order_relaxed);
    // The whole upstream graph is given contexts and knob values before the op validates.
    prepare(op_, context_);
    op_->validate(for_real);
}

void Node::open() {
    op_->open();
}
void Node::close() {
    op_->close();
}

void Node::get(int y, int x, int r, ChannelMask channels, Row& row) {
    Iop* i = iop();
    if (i)
        i->get(y, x, r, channels, row);
    else
        for (Channel c : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha}) row.erase(c);
}

std::vector<std::string> Node::errors() const {
    std::lock_guard<std::mutex> lock(errors_lock_);
    return errors_;
}

bool Node::has_error() const {
    std::lock_guard<std::mutex> lock(errors_lock_);
    return has_error_;
}

void Node::clear_errors() {
    std::lock_guard<std::mutex> lock(errors_lock_);
    errors_.clear();
    has_error_ = false;
}

void Node::report_error(const std::string& message) {
    std::lock_guard<std::mutex> lock(errors_lock_);
    // Guarded by the same lock as every reader, so ops may report while another thread reads.
    errors_.push_back(message);
    has_error_ = true;
}

std::vector<std::string> Node::take_warnings() {
    std::lock_guard<std::mutex> lock(errors_lock_);
    std::vector<std::string> taken;
    // Swapping empties the stored list, so each warning is handed out once.
    taken.swap(warnings_);
    return taken;
}

void Node::report_warning(const std::string& message) {
    std::lock_guard<std::mutex> lock(errors_lock_);
    warnings_.push_back(message);
}

}  // namespace Image
}  // namespace DD
