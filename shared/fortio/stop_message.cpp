// shared/fortio/stop_message.cpp — the stop message repeated on standard error.
#include "fortio/stop_message.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "fortio/units.hpp"

namespace fortio {
namespace {

// A word of a record: ERROR or Error, after the blanks and slashes that lead a message.
bool error_record(const std::string& record) {
  const std::size_t k = record.find_first_not_of(" /");
  return k != std::string::npos && (record.compare(k, 5, "ERROR") == 0 || record.compare(k, 5, "Error") == 0);
}

}  // namespace

void repeat_stop_message() {
  if (standard_error_is_standard_output()) return;
  std::vector<std::string> recent;
  for (const std::string& r : recent_standard_output()) {
    if (r.find_first_not_of(' ') != std::string::npos) recent.push_back(r);
  }
  if (recent.empty()) return;
  constexpr std::size_t kLooked = 12;  // a message with its details is never longer
  std::size_t first = recent.size() - 1;
  for (std::size_t k = recent.size(); k-- > (recent.size() > kLooked ? recent.size() - kLooked : 0);) {
    if (error_record(recent[k])) {
      first = k;
      break;
    }
  }
  for (std::size_t k = first; k < recent.size(); ++k) write_record(0, recent[k]);
}

}  // namespace fortio
