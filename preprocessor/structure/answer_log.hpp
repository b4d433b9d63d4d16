// preprocessor/structure/answer_log.hpp — what the dialogue read last and the answers it refused.
//
// A batch run reads its answers from fort.22 one record per question. An answer that a question
// refuses (a name of no file, a letter it does not take) is asked again, and the next record is
// taken for it: from there on every answer goes to the question before the one it was written
// for, and the run fails later on something that has nothing to do with the cause ("end of
// file", "Bad integer"). The refusals are kept so that such a failure can name its cause.
#pragma once

#include <string>
#include <vector>

namespace vestromal {

struct RefusedAnswer {
  std::string question;  // the question the answer was read for
  std::string answer;    // the answer's record as it stands in the answer file
  int line = 0;          // its record number there
  std::string reason;    // why it was refused
};

struct AnswerLog {
  std::string last_answer;  // the record of the answer read last
  int last_line = 0;        // its record number in the answer file
  std::vector<RefusedAnswer> refused;  // in the order they were refused
  bool shown = false;                  // the first refusal has been shown with a failure
};

}  // namespace vestromal
