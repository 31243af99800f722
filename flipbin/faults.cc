// flipbin's scenarios for the fault matrix (tests/fault_matrix.h): every
// call of a faultless run, in order, with the location that makes it.
#include "fault_matrix.h"

namespace matrix {
namespace {

Bytes flipped(const Bytes& in) { return Bytes(in.rbegin(), in.rend()); }

// Written over in place and never cut: a read that delivers less leaves
// the rest of the file as it was.
Bytes flipped_over_sample(const Bytes& arrived) { return flipped(arrived) + sample().substr(arrived.size()); }

INSTANTIATE_TEST_SUITE_P(flipbin, Matrix, testing::ValuesIn(with_old_outputs({
    {"a reversal", "flipbin", {"in.bin", "out"}, sample(), "out",
     {{'o', 'i', 1}, {'d', 'i', 2}, {'s', '-', 2}, {'c', 'o', 3}, {'d', 'o', 3}, {'d', 'i', 3}, {'m', '-', 4},
      {'m', '-', 5}, {'r', 'i', 6}, {'w', 'o', 8}, {'x', 'i', 9}, {'t', 'o', 0xA}, {'x', 'o', 0xA}},
     flipped},
    {"in place", "flipbin", {"in.bin", "in.bin"}, sample(), "in.bin",
     {{'o', 'i', 1}, {'d', 'i', 2}, {'s', '-', 2}, {'l', 'i', 2}, {'m', '-', 4}, {'m', '-', 5}, {'r', 'i', 6}, {'c', 'o', 7},
      {'d', 'o', 7}, {'d', 'i', 7}, {'w', 'o', 8}, {'x', 'i', 9}, {'x', 'o', 0xA}},
     flipped_over_sample, Writes::in_place},
    // The same file by another spelling of its path: in place all the same.
    {"in place under another name", "flipbin", {"in.bin", "./in.bin"}, sample(), "./in.bin",
     {{'o', 'i', 1}, {'d', 'i', 2}, {'s', '-', 2}, {'l', 'i', 2}, {'m', '-', 4}, {'m', '-', 5}, {'r', 'i', 6}, {'c', 'o', 7},
      {'d', 'o', 7}, {'d', 'i', 7}, {'w', 'o', 8}, {'x', 'i', 9}, {'x', 'o', 0xA}},
     flipped_over_sample, Writes::in_place},
})), scenario_name);

}  // namespace
}  // namespace matrix
