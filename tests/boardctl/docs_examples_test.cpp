// The examples block of docs/boardctl.md (after the "examples" marker), run as written: each
// line through the shell, from a scratch folder, with the built boardctl first on PATH.
// Every line must exit 0, so the manual never shows a command that does not work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

std::vector<std::string> ExampleLines() {
  std::ifstream doc(BOARDKIT_DOCS_DIR "/boardctl.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::string all = text.str();
  const size_t marker = all.find("<!-- examples -->");
  EXPECT_NE(marker, std::string::npos);
  if (marker == std::string::npos) return {};
  const size_t open = all.find("```\n", marker) + 4;
  const size_t close = all.find("```", open);
  std::vector<std::string> lines;
  std::istringstream block(all.substr(open, close - open));
  for (std::string line; std::getline(block, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

class DocsExamples : public BoardctlTest {};

TEST_F(DocsExamples, EveryExampleRunsAsWritten) {
  const std::vector<std::string> lines = ExampleLines();
  ASSERT_GE(lines.size(), 10u);
  const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto script = WriteFile("example.sh", "cd '" + temp().string() + "' && PATH='" + bin + "':\"$PATH\" " +
                                                    "BOARDKIT_BOARD='" + board_dir().string() + "' exec sh -c '" +
                                                    [&] {
                                                      std::string quoted;
                                                      for (char c : lines[i]) quoted += c == '\'' ? "'\\''" : std::string(1, c);
                                                      return quoted;
                                                    }() +
                                                    "' > example.out 2> example.err\n");
    const int status = std::system(("sh '" + script.string() + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << lines[i] << "\n" << ReadFile(temp() / "example.out") << ReadFile(temp() / "example.err");
  }
  EXPECT_TRUE(std::filesystem::exists(temp() / "mine.json")) << "the profile the examples wrote";
  EXPECT_TRUE(std::filesystem::exists(temp() / "demo.trace"));
}

}  // namespace
}  // namespace boardctl_test
