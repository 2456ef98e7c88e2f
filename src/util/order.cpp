#include "util/order.hpp"

#include <bit>

namespace quillory::util {
namespace {

// Maps the bits of a double onto a signed integer whose order is totalOrder:
// negative values have their magnitude bits flipped so larger magnitudes
// sort lower.
int64_t total_order_key(double value) {
  auto bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

}  // namespace

std::strong_ordering total_order(double a, double b) {
  return total_order_key(a) <=> total_order_key(b);
}

}  // namespace quillory::util
