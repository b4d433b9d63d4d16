// tests/vestromal/test_user_guide.cpp — the user's guide stays true to the programs: every word
// of KALMORT's directive table, read from the source of the table itself, has its row in the
// directive reference of docs/kalmort.md; and the walkthrough's commands, taken from
// docs/walkthrough.md, run as written from the published structure to a relaxed crystal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(EXAMPLES_DIR).parent_path();

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directive words of the table's initialiser in minimiser/input/directive_table.cpp.
std::vector<std::string> directive_words() {
  const std::string source = text_of(kSource / "minimiser" / "input" / "directive_table.cpp");
  const std::size_t begin = source.find("kIcode = {");
  const std::size_t end = source.find("};", begin);
  std::vector<std::string> words;
  const std::string table = source.substr(begin, end - begin);
  for (std::size_t open = table.find('"'); open != std::string::npos; open = table.find('"', open + 1)) {
    const std::size_t close = table.find('"', open + 1);
    words.push_back(table.substr(open + 1, close - open - 1));
    open = close;
  }
  return words;
}

TEST(UserGuide, EveryDirectiveHasItsRowInTheReference) {
  const std::vector<std::string> words = directive_words();
  ASSERT_EQ(words.size(), 62u);  // 61 directives and the blank entry
  const std::string guide = text_of(kSource / "docs" / "kalmort.md");
  const std::string reference = guide.substr(guide.find("## Directive reference"));
  int rows = 0;
  for (const std::string& w : words) {
    if (w == "    ") continue;
    SCOPED_TRACE(w);
    EXPECT_NE(reference.find("\n| `" + w + "` |"), std::string::npos);
    ++rows;
  }
  EXPECT_EQ(rows, 61);
}

// The shell commands of the fenced blocks between the walkthrough's markers.
std::string walkthrough_commands() {
  const std::string guide = text_of(kSource / "docs" / "walkthrough.md");
  const std::size_t begin = guide.find("<!-- walkthrough:begin -->");
  const std::size_t end = guide.find("<!-- walkthrough:end -->");
  std::istringstream in(guide.substr(begin, end - begin));
  std::string commands;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside && line == "```sh";
      continue;
    }
    if (inside) commands += line + "\n";
  }
  return commands;
}

TEST(UserGuide, WalkthroughRunsAsWritten) {
  const std::string commands = walkthrough_commands();
  ASSERT_NE(commands.find("vestromal"), std::string::npos);
  ASSERT_NE(commands.find("kalmort < aspirin.dmain"), std::string::npos);
  const fs::path dir = fs::temp_directory_path() / ("walkthrough_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "walkthrough.sh") << "set -e\n" << commands;
  const std::string path = fs::path(VESTROMAL_BIN).parent_path().string() + ":" +
                           fs::path(KALMORT_BIN).parent_path().string() + ":" + std::getenv("PATH");
  const std::string run = "cd '" + dir.string() + "' && PATH='" + path + "' EXAMPLES='" + EXAMPLES_DIR +
                          "' sh walkthrough.sh > walkthrough.log 2>&1";
  const int status = std::system(run.c_str());
  ASSERT_EQ(status, 0) << text_of(dir / "walkthrough.log");
  const std::string log = text_of(dir / "walkthrough.log");
  // Step 2 shows the labels the axes are written with; step 6 the relaxed cell.
  EXPECT_NE(log.find("C_W3_1____4____    C2"), std::string::npos) << log;
  EXPECT_NE(log.find("C_W3_3____8____    C7"), std::string::npos) << log;
  EXPECT_NE(log.find("C_W3_4____9____    C1"), std::string::npos) << log;
  EXPECT_NE(log.find("     Final =>"), std::string::npos) << log;
  const std::string summary = text_of(dir / "fort.12");
  EXPECT_NE(summary.find(" Valid minimisation - converged on"), std::string::npos) << summary;
  fs::remove_all(dir);
}

}  // namespace
