#pragma once
// Image operators: an op that produces rows of pixels.
#include "DDImage/Channel.h"
#include "DDImage/IopInfo.h"
#include "DDImage/Op.h"
#include "DDImage/Row.h"

namespace DD {
namespace Image {

class Iop : public Op, public IopInfoOwner {
  public:
    explicit Iop(Node* node) : Op(node) {}
    ~Iop() override;

    // Accepts nothing (null) or another image op.
    bool test_input(int n, Op* op) const override;

    // Fills row y, pixels x to r - 1, with the channels asked for. Opens the op
    // first if needed (once, whichever thread gets there first); safe to call
    // from several threads at once between open and close.
    void get(int y, int x, int r, ChannelMask channels, Row& row);
    void request(int x, int y, int r, int t, ChannelMask channels, int count);

  protected:
    virtual void engine(int y, int x, int r, ChannelMask channels, Row& row) = 0;
    virtual void _request(int x, int y, int r, int t, ChannelMask channels, int count);

    friend class NukeWrapper;
};

}  // namespace Image
}  // namespace DD
