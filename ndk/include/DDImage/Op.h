#pragma once
// The base of every operator: knobs, inputs, output context, the validate /
// open / close life cycle, errors and aborts.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "DDImage/Description.h"
#include "DDImage/Hash.h"
#include "DDImage/MetaData.h"
#include "DDImage/OutputContext.h"

namespace DD {
namespace Image {

class Node;  // the host's node; plug-ins only pass it on
class Iop;
class Knob;
class Knob_Closure;
class NukeWrapper;

class Op {
  public:
    // Registers an op class under its name; build it as a static object.
    class Description : public DD::Image::Description {
      public:
        const char* name;
        Op* (*constructor)(Node*);
        Iop* (*iop_constructor)(Node*);

        Description(const char* n, Op* (*f)(Node*))
            : name(n), constructor(f), iop_constructor(nullptr) {
            ctor2(add);
        }
        Description(const char* n, Iop* (*f)(Node*))
            : name(n), constructor(nullptr), iop_constructor(f) {
            ctor2(add);
        }
        ~Description();

        // Builds an op of this class for the node.
        Op* build(Node* node) const;

        static void add(DD::Image::Description* d);
        // The description registered under a class name, or null.
        static const Description* find(const char* name);
        // Registered class names, sorted.
        static std::vector<const char*> names();
    };

    static constexpr int kUnsetVersion = -1;

    // Ops live in the host's allocator.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    explicit Op(Node* node);
    virtual ~Op();
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;

    Node* node() const { return node_; }
    virtual const char* Class() const = 0;
    virtual const char* node_help() const = 0;

    // Knobs.
    virtual void knobs(Knob_Closure& f);
    Knob* knob(const char* name) const;  // recorded by the host, or null
    const std::vector<Knob*>& knob_list() const { return knobs_; }

    // Inputs: n is the input, k the split (one op per split, each at its own context).
    void inputs(int n);
    int inputs() const { return static_cast<int>(inputs_.size()); }
    Op* input(int n) const { return input(n, 0); }
    Op* input(int n, int k) const;
    virtual bool test_input(int n, Op* op) const;
    virtual Op* default_input(int n) const;
    virtual int split_input(int n) const;
    virtual const OutputContext& inputContext(int n, int k, OutputContext& ctx) const;
    virtual const char* input_label(int n, char* buffer) const;

    const OutputContext& outputContext() const { return context_; }
    void setOutputContext(const OutputContext& ctx) { context_ = ctx; }

    // What the output depends on beyond knobs and inputs.
    virtual void append(Hash& hash);
    // Class, knob values, append() and the inputs' hashes.
    Hash hash();

    // Life cycle. validate() runs _validate unless the op is still valid;
    // open() validates if needed, then runs _open once; close() runs _close if open.
    // As in a compositor, an op stays open across validations while its hash
    // stays that of its last clean open: an unchanged frame is not made again.
    void validate(bool for_real = true);
    void open();
    void close();
    void invalidate();
    bool valid() const { return valid_; }
    bool opened() const { return opened_.load(std::memory_order_acquire); }
    // How many times _open ran: what tests read to see work done or saved.
    unsigned open_count() const { return open_count_; }

    // What the op publishes about its output (key null: everything), valid
    // after validate; see DDImage/MetaData.h.
    const MetaData::Bundle& fetchMetaData(const char* key);

    // Errors and warnings are recorded on the node, where the host program
    // reads them. A warning leaves the op working.
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool hasError() const;
    bool aborted() const;
    void abort();

    // Host side: what input n, split k is connected to.
    void set_input(int n, int k, Op* op);
    void set_split_count(int n, int count);

  protected:
    virtual void _validate(bool for_real);
    virtual void _open();
    virtual void _close();
    virtual const MetaData::Bundle& _fetchMetaData(const char* key);

  private:
    friend class NukeWrapper;
    friend class Node;
    friend class KnobRecorder;

    Node* node_;
    OutputContext context_;
    std::vector<std::vector<Op*>> inputs_;
    std::vector<Knob*> knobs_;
    bool valid_;
    bool real_valid_;
    std::atomic<bool> opened_;
    std::mutex open_lock_;
    Hash open_hash_;         // the hash at the last open that raised no error
    bool reusable_ = false;  // whether open_hash_ describes the open output
    unsigned open_count_ = 0;
};

}  // namespace Image
}  // namespace DD
