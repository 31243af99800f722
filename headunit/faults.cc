// headunit's scenario for the fault matrix (tests/fault_matrix.h): every
// call of a faultless run, in order, with the location that makes it.
#include "fault_matrix.h"

namespace matrix {
namespace {

INSTANTIATE_TEST_SUITE_P(headunit, Matrix, testing::ValuesIn(with_old_outputs({
    {"a unit", "headunit", {"in.bin", "rom"}, sample(), "rom.pas",
     {{'m', '-', 1}, {'o', 'i', 2}, {'l', 'i', 3}, {'r', 'i', 3}, {'x', 'i', 4}, {'c', 'o', 5}, {'d', 'o', 5},
      {'w', 'o', 9}, {'w', 'o', 9}, {'w', 'o', 9}, {'w', 'o', 0xC}, {'t', 'o', 0xC}, {'x', 'o', 0xC}}},
})), scenario_name);

}  // namespace
}  // namespace matrix
