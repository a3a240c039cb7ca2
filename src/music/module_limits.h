// Bounds on what the engine reports of a module, for the loops whose length an answer sets.
#pragma once

namespace vorn {

// The longest order list of any format the engine reads: MOD holds 128 orders, XM at most 256,
// and S3M and IT songs end at 256 orders (their trackers' limit). A larger count is no module
// the engine can have read; only the first 256 orders are counted. The engine reads its order
// table at whatever order it is asked about, so no order outside 0..255 is ever asked.
constexpr int kMaxOrders = 256;

}  // namespace vorn
