// topfill's scenarios for the fault matrix (tests/fault_matrix.h): every
// call of a faultless run, in order, with the location that makes it.
#include "fault_matrix.h"

namespace matrix {
namespace {

INSTANTIATE_TEST_SUITE_P(topfill, Matrix, testing::ValuesIn(with_old_outputs({
    {"an image", "topfill", {"in.bin", "out.ram"}, sample(), "out.ram",
     {{'o', 'i', 2}, {'l', 'i', 3}, {'r', 'i', 3}, {'x', 'i', 4}, {'c', 'o', 5}, {'w', 'o', 6}, {'t', 'o', 7}, {'x', 'o', 7}}},
    {"usage", "topfill", {}, "", "", {{'d', 's', 0}, {'w', 's', 0}}},
})), scenario_name);

}  // namespace
}  // namespace matrix
