// preprocessor/structure/atom_labels.cpp — label serial fields and count refusals.
#include "structure/atom_labels.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "numchar.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

// Offset 5 reads characters 6-10. A label shorter than 10 characters gives a shorter field, and
// one shorter than 5 makes substr throw std::out_of_range.
int label_serial(const std::string& label) {
  std::string field = label.substr(5, 5);
  int v = 0;
  shared::numchar(v, field, 2);
  return v;
}

void put_label_serial(std::string& label, int v) {
  // The field starts as five blanks, so the replace below swaps exactly five characters and leaves
  // a label of 10 or more characters at its length.
  std::string field(5, ' ');
  shared::numchar(v, field, 1);
  label.replace(5, 5, field);
}

void put_cell_serial(std::string& label, int n) {
  std::string field(5, ' ');
  // Offset 10 writes characters 11-15, just after the species serial.
  shared::numchar(n, field, 1);
  label.replace(10, 5, field);
}

void refuse_count(VestromalRun& vrun, const std::string& where, const std::string& what, int limit) {
  fatal(vrun.cact, R"fmt(/," Error - ",A," holds more ",A," than VESTROMAL takes (",I5,")",/)fmt", where,
        what, limit);
  // The stop comes after the message, so the listing names the limit before the run ends.
  fortio::stop(fortio::kFatal);
}

}  // namespace vestromal
