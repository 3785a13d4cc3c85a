#pragma once
// The host side of the plug-in interface, for programs that load plug-ins and
// drive their ops: loading plug-ins, script nodes with knob values (static or
// keyed over time), input connections, validate / open / rows / close, and the
// errors that ops report.
//
// Threads: everything here except Iop::get (and Node::get) must be called from
// one thread at a time. Rows may be requested from any number of threads
// between open() and close().
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "DDImage/Iop.h"
#include "DDImage/Knob.h"
#include "DDImage/Op.h"
#include "DDImage/OutputContext.h"
#include "DDImage/Row.h"

namespace ndk {

// Loads a plug-in library (its static initializers register its classes).
// False with the loader's message in *why on failure.
bool load_plugin(const char* path, std::string* why = nullptr);

}  // namespace ndk

namespace DD {
namespace Image {

// A node of the host's script: one op class, its knob values, its inputs.
// The node owns its op (the one the class's factory returned) plus one extra
// op per consumer input split, each evaluated at its own frame.
class Node {
  public:
    // A node of a registered class ("Camera" and "Axis" are built in), or null
    // with a message in *why.
    static Node* create(const char* class_name, std::string* why = nullptr);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const char* Class() const { return class_name_.c_str(); }
    Op* op() const { return op_; }
    Iop* iop() const;  // the op as an image op, or null

    // Knobs as recorded when the op declared them.
    Knob* knob(const char* name) const { return op_->knob(name); }
    const std::vector<Knob*>& knobs() const { return op_->knob_list(); }

    // Sets a knob from text; removes its keys. Texts by knob type:
    //   float, int: a number;  colour, xyz: three numbers ("r,g,b" or "r g b"; one
    //   number sets all three);  enumeration: an index or a label;  boolean:
    //   true/false, 1/0, yes/no, on/off;  file: the path as it stands;  format:
    //   "WxH" with an optional pixel aspect ("WxH 2");  axis: 16 numbers, row by
    //   row, or "translate x y z rotate x y z scaling x y z" (any of the three,
    //   rotations in degrees, ZXY order).
    bool set_knob(const char* name, const char* text, std::string* why = nullptr);
    // The same with the value as numbers or a boolean, for a program that holds
    // them: checked as their text would be (a refusal quotes the numbers as
    // text), nothing written as text and read back. Numbers: one for a float,
    // int, enumeration (its index) or boolean (0 or 1) knob; three, or one for
    // all three, for a colour or xyz knob; width, height and optionally the
    // pixel aspect for a format; 16 for an axis, row by row. A boolean sets a
    // boolean knob only. File knobs take text only.
    bool set_knob(const char* name, const std::vector<double>& numbers, std::string* why = nullptr);
    bool set_knob(const char* name, bool on, std::string* why = nullptr);
    // Numbers go as a list: a lone number must not turn into a boolean.
    template <typename T, typename = std::enable_if_t<std::is_arithmetic<T>::value &&
                                                      !std::is_same<T, bool>::value>>
    bool set_knob(const char* name, T value, std::string* why = nullptr) = delete;
    // Sets a key for a float, int, colour, xyz or axis knob; values between
    // keys are interpolated linearly (an axis matrix element by element),
    // before the first and after the last they hold.
    bool set_key(const char* name, double frame, const char* text, std::string* why = nullptr);
    // The same with the numbers themselves (one for a float or int knob, three
    // or one for a colour or xyz knob, 16 row by row for an axis), for a
    // program that holds numbers: nothing is written as text and read back,
    // and a long animation loads in time that grows with its keys as n log n.
    bool set_key(const char* name, double frame, const std::vector<double>& numbers,
                 std::string* why = nullptr);

    // Connects input n (null disconnects). Refused when the op's test_input refuses.
    bool set_input(int n, Node* input, std::string* why = nullptr);
    Node* input(int n) const;

    void set_frame(double frame);
    void setOutputContext(const OutputContext& ctx);
    const OutputContext& outputContext() const { return context_; }

    // Stores the knobs at the node's frame, evaluates every input at the
    // contexts the op asks for, and validates the op.
    void validate(bool for_real = true);
    void open();
    void close();
    // Row y (0 is the bottom), pixels x to r - 1.
    void get(int y, int x, int r, ChannelMask channels, Row& row);

    // Errors reported by the node's ops: all of them since creation (or the last
    // clear_errors), and whether one came since the last validate.
    std::vector<std::string> errors() const;
    bool has_error() const;
    void clear_errors();
    void report_error(const std::string& message);
    // Warnings reported by the node's ops since the last call, in order.
    std::vector<std::string> take_warnings();
    void report_warning(const std::string& message);

    // The node's ops see aborted() from abort() until the next validate, and
    // whenever the host's stop check says yes: how a host program passes its
    // own stop (a signal, say) to an op in the middle of a long open(). The
    // check is asked from any thread, so it must be safe there and cheap; set
    // it while nothing renders.
    void abort() { aborted_.store(true, std::memory_order_relaxed); }
    void stop_when(std::function<bool()> check) { stop_check_ = std::move(check); }
    bool aborted() const {
        return aborted_.load(std::memory_order_relaxed) || (stop_check_ && stop_check_());
    }

  private:
    struct Setting {
        std::vector<double> numbers;
        std::string text;
        std::map<double, std::vector<double>> keys;
    };

    Node(const std::string& class_name, const Op::Description* d);
    Op* make_op();
    void store_knobs(Op* op, double frame);
    // The knob of that name, or null with a message in *why.
    Knob* named_knob(const char* name, std::string* why) const;
    // Makes s the knob's value and stores it in every op of the node.
    void apply(const Knob& k, const Setting& s);
    // The knob that set_key may key, or null with a message in *why.
    Knob* animatable_knob(const char* name, std::string* why) const;
    // Adds a key to knob k and stores its value at the frame of every op of
    // the node (the others' knobs are as they were).
    void add_key(const Knob& k, double frame, const std::vector<double>& numbers);
    void prepare(Op* op, const OutputContext& ctx);
    Op* instance_for(const Op* consumer, int n, int k);

    std::string class_name_;
    const Op::Description* description_;
    Op* op_;
    OutputContext context_;
    std::map<std::string, Setting> settings_;
    std::vector<Node*> inputs_;
    std::vector<Node*> consumers_;
    std::map<std::vector<intptr_t>, Op*> instances_;  // (consumer, input, split) -> op

    mutable std::mutex errors_lock_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
    bool has_error_;
    std::atomic<bool> aborted_;
    std::function<bool()> stop_check_;

    friend class Op;
};

}  // namespace Image
}  // namespace DD
