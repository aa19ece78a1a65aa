// The examples of the manuals, run as written, from a scratch folder with the built tools first
// on PATH:
//   - the examples block of docs/boardctl.md (after the "examples" marker): each line through
//     the shell; every line must exit 0, so the manual never shows a command that does not work;
//   - every transcript of docs/boardctl.md and docs/flashtool.md (a ``` block whose first line
//     is "$ COMMAND"): each "$ " line is run on a fresh board of the block's own, and what it
//     prints (stdout and stderr, in order) must be the lines shown below it up to the next "$ ".
//     In those lines "..." stands for any text, and a line that is only "..." for any lines.
//     `$ cat FILE` of a file that is not there yet makes FILE of the lines shown (a file the
//     reader writes). Comments before a block: `<!-- setup: COMMAND -->` runs COMMAND first
//     (what the text says the reader has, made quietly), `<!-- continues -->` runs the block in
//     the folder and on the board of the one before, `<!-- not run: why -->` leaves it out (a
//     real machine's commands, a server that runs until stopped). A command that has not ended
//     after two minutes is stopped, and what it printed is compared as it stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

struct Transcript {
  size_t line = 0;  // of the opening ```, 1-based
  std::vector<std::string> body;
  std::vector<std::string> setup;
  bool continues = false;
};

std::vector<Transcript> Transcripts(const std::string& doc) {
  std::ifstream in(std::string(BOARDKIT_DOCS_DIR) + "/" + doc);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Transcript> out;
  Transcript next;
  bool skip = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("<!-- not run", 0) == 0) skip = true;
    if (l == "<!-- continues -->") next.continues = true;
    if (l.rfind("<!-- setup: ", 0) == 0) {
      std::string command = l.substr(12);
      while (command.size() < 4 || command.compare(command.size() - 4, 4, " -->") != 0) {
        if (++i == lines.size()) break;
        command += "\n" + lines[i];
      }
      next.setup.push_back(command.substr(0, command.size() - 4));
      continue;
    }
    if (l.rfind("```", 0) != 0) continue;
    next.line = i + 1;
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) next.body.push_back(lines[i]);
    if (!skip && !next.body.empty() && next.body[0].rfind("$ ", 0) == 0) out.push_back(next);
    next = Transcript{};
    skip = false;
  }
  return out;
}

// `shown` with its "..." as wildcards matches the line `got`.
bool LineMatches(const std::string& shown, const std::string& got) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t dots = shown.find("...", at);
    parts.push_back(shown.substr(at, dots == std::string::npos ? std::string::npos : dots - at));
    if (dots == std::string::npos) break;
    at = dots + 3;
  }
  if (parts.size() == 1) return shown == got;
  const std::string& first = parts.front();
  const std::string& last = parts.back();
  if (got.size() < first.size() + last.size() || got.compare(0, first.size(), first) != 0 ||
      got.compare(got.size() - last.size(), last.size(), last) != 0)
    return false;
  size_t at = first.size();
  const size_t end = got.size() - last.size();
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    const size_t found = got.find(parts[i], at);
    if (found == std::string::npos || found + parts[i].size() > end) return false;
    at = found + parts[i].size();
  }
  return true;
}

bool LinesMatch(const std::vector<std::string>& shown, const std::vector<std::string>& got) {
  // done[i][j]: shown[i..] against got[j..] tried and failed (a line of "..." takes any lines).
  std::vector<std::vector<bool>> failed(shown.size() + 1, std::vector<bool>(got.size() + 1, false));
  std::function<bool(size_t, size_t)> match = [&](size_t i, size_t j) {
    if (i == shown.size()) return j == got.size();
    if (failed[i][j]) return false;
    const bool any = shown[i].find_first_not_of(' ') != std::string::npos &&
                     shown[i].substr(shown[i].find_first_not_of(' ')) == "...";
    const bool ok = any ? match(i + 1, j) || (j < got.size() && match(i, j + 1))
                        : j < got.size() && LineMatches(shown[i], got[j]) && match(i + 1, j + 1);
    if (!ok) failed[i][j] = true;
    return ok;
  };
  return match(0, 0);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DocsTranscripts : public BoardctlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DocsTranscripts, ShowWhatTheToolsPrint) {
  const std::vector<Transcript> transcripts = Transcripts(GetParam());
  ASSERT_GE(transcripts.size(), 5u);
  const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
  const std::filesystem::path sources = std::filesystem::path(BOARDKIT_TEST_DATA_DIR).parent_path();
  std::filesystem::path folder;
  int made = 0;
  for (const Transcript& t : transcripts) {
    if (!t.continues || folder.empty()) {
      folder = temp() / ("block-" + std::to_string(++made));
      std::filesystem::create_directories(folder);
      std::filesystem::create_directory_symlink(sources, folder / "tests");  // tests/data/... as in the sources
    }
    auto run = [&](const std::string& command) {
      std::ofstream(folder / "command.sh") << command << '\n';
      const std::string line = "cd '" + folder.string() + "' && PATH='" + bin + "':\"$PATH\" BOARDKIT_BOARD='" +
                               (folder / "board").string() + "' timeout 120 sh command.sh > output.txt 2>&1";
      const int status = std::system(line.c_str());
      EXPECT_TRUE(WIFEXITED(status)) << command;
      return ReadFile(folder / "output.txt");
    };
    for (const std::string& setup : t.setup) run(setup);
    for (size_t i = 0; i < t.body.size();) {
      const std::string command = t.body[i++].substr(2);
      std::vector<std::string> shown;
      while (i < t.body.size() && t.body[i].rfind("$ ", 0) != 0) shown.push_back(t.body[i++]);
      if (command.rfind("cat ", 0) == 0 && command.find(' ', 4) == std::string::npos &&
          !std::filesystem::exists(folder / command.substr(4))) {
        std::ofstream file(folder / command.substr(4));
        for (const std::string& l : shown) file << l << '\n';
        continue;
      }
      const std::string got = run(command);
      std::string expected;
      for (const std::string& l : shown) expected += l + "\n";
      EXPECT_TRUE(LinesMatch(shown, SplitLines(got)))
          << GetParam() << ":" << t.line << ": $ " << command << "\nshown:\n" << expected << "printed:\n" << got;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Manuals, DocsTranscripts, ::testing::Values("boardctl.md", "flashtool.md"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

}  // namespace
}  // namespace boardctl_test
