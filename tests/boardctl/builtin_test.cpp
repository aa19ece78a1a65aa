// boardctl against the built-in board and the real plug-in: items, get, set, log, script,
// the refusals and the exit codes.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Runs boardctl on the built-in board and follows a few items through the listing, get, set, the
// log and scripts. The exit codes separate three outcomes: 0 when the command went through, 1 when
// an item answered something other than OK, 2 when the input could not be used. An item's refusal
// is therefore a normal answer on stdout, while bad input is one line on stderr. One test forks
// the tool itself, because it has to read an answer while the tool's stdin is still open.
class BuiltinBoard : public BoardctlTest {};

TEST_F(BuiltinBoard, ItemsListsTheSixItemsOfGroup0x00WithTheirDescriptors) {
  const RunResult r = Run({"--json", "items"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Group 0x00 comes first; later groups follow it.
  json items = json::array();
  for (const json& item : r.json()) {
    // The group is the top byte of the id: 0x000600A0 >> 24 is 0, while 0x03060013 >> 24 is 3 and
    // is left out.
    if (item["id"].get<uint32_t>() >> 24 == 0x00) items.push_back(item);
  }
  EXPECT_EQ(r.json()[0]["id"], 0x000600A0);
  EXPECT_EQ(r.json()[0]["id_hex"], "0x000600A0");
  struct Expected {
    const char* id;
    // Held as json so that nullptr can stand for an item without a name, which the listing prints
    // as null.
    json name;
    int type;
    uint32_t step, count;
  };
  // Rows are compared by position, so their order is part of the test. It is not numeric:
  // 0x0006000C comes after 0x00070005.
  const Expected expected[] = {
      {"0x000600A0", nullptr, 6, 0, 0},           {"0x00060001", "Item flag", 6, 0, 0},
      {"0x00060008", "Item capability", 6, 0, 0}, {"0x00060009", "Item control", 6, 0, 0},
      {"0x00070005", "New CPU Installed", 7, 1, 2}, {"0x0006000C", nullptr, 6, 0, 0},
  };
  // Has to stop the test on a mismatch, since the loop below indexes items by the expected rows.
  ASSERT_EQ(items.size(), std::size(expected)) << items.dump(1);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const json& item = items[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(item["id_hex"], e.id);
    EXPECT_EQ(item["name"], e.name);
    EXPECT_EQ(item["type"], e.type);
    EXPECT_EQ(item["flags"], 0x40000000u);
    EXPECT_EQ(item["default_value"], 0);
    EXPECT_EQ(item["minimum"], 0);
    EXPECT_EQ(item["step"], e.step);
    EXPECT_EQ(item["count"], e.count);
    EXPECT_EQ(item["low_limit"], 0);
    EXPECT_EQ(item["high_limit"], 0);
    EXPECT_TRUE(item["option_texts"].is_null());
    // The 12 fields are id, id_hex and the ten checked above, so a field added to the listing
    // fails here until the test knows it.
    EXPECT_EQ(item.size(), 12u) << item.dump();
  }
}

TEST_F(BuiltinBoard, ItemsTextShowsNamesAndDecodedRange) {
  const RunResult r = Run({"items"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("0x00070005 \"New CPU Installed\""), std::string::npos) << r.out;
  // The upper end is worked out from the descriptor: minimum 0 plus (2 - 1) steps of 1 gives 1.
  EXPECT_NE(r.out.find("range 0 to 1 in steps of 1 (raw 0 to 1, 2 values)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x000600A0 (no name)"), std::string::npos) << r.out;
}

TEST_F(BuiltinBoard, GetItemFlagAnswersOk64ByNameAndById) {
  // The bare form is read as hexadecimal too; taken as decimal, 00060001 would be another id.
  for (const char* item : {"Item flag", "0x00060001", "00060001"}) {
    const RunResult r = Run({"--json", "get", item});
    EXPECT_EQ(r.exit_code, 0) << item << ": " << r.err;
    // Compares the whole object, so an extra or missing field fails as well as a wrong value.
    EXPECT_EQ(r.json(), json({{"id", 0x00060001}, {"id_hex", "0x00060001"}, {"status", 1}, {"value", 64}})) << item;
  }
  const RunResult text = Run({"get", "Item flag"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "0x00060001 \"Item flag\": value 64 (0x40), status 1 OK\n");
}

TEST_F(BuiltinBoard, SetItemFlagAnswersUnsupportedWithExitCode1) {
  const RunResult r = Run({"--json", "set", "Item flag", "1", "--save"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // --save is sent as operation 1, and status 2 is the item's own answer. That is why the result
  // is on stdout and stderr stays empty.
  EXPECT_EQ(r.json(), json({{"id", 0x00060001}, {"id_hex", "0x00060001"}, {"status", 2}, {"value", 1}, {"operation", 1}}));
  EXPECT_EQ(r.err, "");

  // --op passes the operation number through as given, and takes it in hexadecimal.
  const RunResult ops = Run({"--json", "set", "Item flag", "0", "--op", "0x3"});
  EXPECT_EQ(ops.exit_code, 1) << ops.err;
  EXPECT_EQ(ops.json()["operation"], 3);
}

TEST_F(BuiltinBoard, LogStartsWithTheGroupItemsAttachLines) {
  const RunResult r = Run({"log"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = r.out_lines();
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "to initialize item 000600A0");
  EXPECT_EQ(lines[1], "register item 000600A0");

  const RunResult raw = Run({"--json", "log"});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  // The JSON form keeps the line ending the plug-in logged; the text form above drops it. Both
  // hold the same number of entries.
  EXPECT_EQ(raw.json()[0], "to initialize item 000600A0\r\n");
  EXPECT_EQ(raw.json().size(), lines.size());
}

TEST_F(BuiltinBoard, RefusesWhatItCannotSendWithExitCode2AndOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Covers a name and an id that match no item, a value out of range and one that is not a number,
  // two options that exclude each other, a missing argument, and a missing or unknown command at
  // either level.
  const Case cases[] = {
      {{"get", "No such item"}, "No such item"},
      {{"get", "0x12345678"}, "0x12345678"},
      {{"set", "New CPU Installed", "2"}, "0 to 1"},
      {{"set", "Item flag", "lots"}, "lots"},
      {{"set", "Item flag", "1", "--save", "--op", "1"}, "--op"},
      {{"set", "Item flag"}, "VALUE"},
      {{"frobnicate"}, "frobnicate"},
      {{}, "needs a command"},
      {{"board"}, "init, show, reset"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    // args[0] may not be read when the list is empty, as it is in the case without a command.
    const std::string what = c.args.empty() ? "(no command)" : c.args[0] + " " + c.says;
    EXPECT_EQ(r.exit_code, 2) << what << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    // The first newline is also the last character, so the message is exactly one line. An empty
    // stderr would satisfy this too (npos on both sides), so the search above is what proves there
    // is a message.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line: " << r.err;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.err.rfind("boardctl: ", 0), 0u) << r.err;
  }
}

TEST_F(BuiltinBoard, ForceSendsAValueOutsideTheRange) {
  // The same value without --force is refused with exit code 2 before it is sent. Here it reaches
  // the item, so the exit code reflects the item's answer.
  const RunResult r = Run({"--json", "set", "New CPU Installed", "2", "--force"});
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the constant item answers UNSUPPORTED
  EXPECT_EQ(r.json()["status"], 2);
  EXPECT_EQ(r.json()["value"], 2);
}

TEST_F(BuiltinBoard, ScriptRunsEveryLineInOneLoadWithOneJsonLineEach) {
  const auto script = WriteFile("steps.txt",
                                "# the demo's steps\n"
                                "get \"Item flag\"\n"
                                "\n"
                                "set 'Item flag' 1 --save\n"
                                "get 0x00070005\n");
  const RunResult r = Run({"--json", "script", script.string()});
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the set answered 2; the script went on
  const std::vector<std::string> lines = r.out_lines();
  // Of the five lines, the comment and the blank one print nothing, which leaves three answers.
  // Single and double quotes both work around a name.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(json::parse(lines[0])["value"], 64);
  EXPECT_EQ(json::parse(lines[1])["status"], 2);
  EXPECT_EQ(json::parse(lines[2])["id_hex"], "0x00070005");

  // The second argument of Run is what the tool reads on stdin, and "-" as the script name selects
  // it.
  const RunResult stdin_run = Run({"--json", "script", "-"}, "get \"Item flag\"\n");
  EXPECT_EQ(stdin_run.exit_code, 0) << stdin_run.err;
  EXPECT_EQ(stdin_run.json()["value"], 64);
}

TEST_F(BuiltinBoard, ScriptStopsAtABadLineAndNamesIt) {
  const auto script = WriteFile("bad.txt", "get \"Item flag\"\nget \"Nothing\"\nget \"Item flag\"\n");
  const RunResult r = Run({"--json", "script", script.string()});
  EXPECT_EQ(r.exit_code, 2);
  ASSERT_EQ(r.out_lines().size(), 2u) << r.out;
  EXPECT_NE(r.err.find("bad.txt line 2"), std::string::npos) << r.err;
  const json error = json::parse(r.out_lines()[1]);
  EXPECT_EQ(error["command"], "script");
  EXPECT_NE(error["error"].get<std::string>().find("bad.txt line 2: no item \"Nothing\""), std::string::npos);

  // A script may not start another script or replace the board it is running on, and a quote left
  // open is an error. Input from "-" is called stdin in messages, with lines counted from 1.
  for (const char* line : {"script other.txt\n", "board init\n", "board reset\n", "get \"open\n"}) {
    const RunResult refused = Run({"script", "-"}, line);
    EXPECT_EQ(refused.exit_code, 2) << line << refused.out;
    EXPECT_NE(refused.err.find("stdin line 1"), std::string::npos) << line << refused.err;
  }
  const RunResult misspelt = Run({"script", "-"}, "gte \"Item flag\"\n");
  EXPECT_EQ(misspelt.exit_code, 2);
  EXPECT_NE(misspelt.err.find("stdin line 1: unknown command \"gte\" for boardctl (commands: help, items,"), std::string::npos)
      << misspelt.err;
}

// A script is text and bounded, as a profile is: a NUL byte, a line past 64 KiB or a script
// past 64 MiB stops it as soon as it is read, naming the line; it never reads without end.
TEST_F(BuiltinBoard, ScriptInputIsBoundedText) {
  // A comment line of exactly 65536 characters, the longest allowed. One more "#" makes the
  // refused case; as it stands it runs, followed by a last line without a newline.
  const std::string at_most(64 << 10, '#');
  struct Case {
    std::string file;  // a file to run, else `input` on stdin
    std::string input;
    const char* error;  // nullptr: runs
  };
  std::string comments;
  // The loop adds two bytes at a time and ends at the first size past 64 MiB, 67108866 bytes. The
  // 4 spare bytes hold that without growing the string again.
  comments.reserve((64u << 20) + 4);
  while (comments.size() <= (64u << 20)) comments += "#\n";
  // The length 33 is given because the text holds a NUL, where a plain C string would end: 16
  // characters for the first line and 17 for the second. /dev/zero has no end and no newline, so
  // that case returns only if the tool checks while it reads.
  const Case cases[] = {
      {WriteFile("nul.txt", std::string("get \"Item flag\"\nget \"Item\0 flag\"\n", 33)).string(), "",
       "nul.txt line 2: a NUL byte; a script is text, one command per line"},
      {"/dev/zero", "", "/dev/zero line 1: a NUL byte"},
      {"-", "get \"Item flag\"\n" + at_most + "#\n", "stdin line 2: longer than 64 KiB, the most a line may hold"},
      {"-", at_most + "\nget \"Item flag\"", nullptr},
      {"-", comments, "the script goes on past 64 MiB, the most a script may hold"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run({"script", c.file}, c.input);
    if (!c.error) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

// A program that feeds a script line by line (a pipe it keeps open) reads each line's answer
// before it writes the next: boardctl prints a line's output before it waits for the next.
TEST_F(BuiltinBoard, ScriptFromAPipeAnswersEachLineBeforeTheNext) {
  int to_tool[2], from_tool[2];
  ASSERT_EQ(::pipe(to_tool), 0);
  ASSERT_EQ(::pipe(from_tool), 0);
  // Built before the fork, so the child has nothing to allocate between fork and exec.
  const std::string board = board_dir().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_tool[0], 0);
    ::dup2(from_tool[1], 1);
    // The child must drop its copy of to_tool[1]: as long as it held a write end of its own stdin,
    // it would not see end of file when the parent closes its end.
    for (int fd : {to_tool[0], to_tool[1], from_tool[0], from_tool[1]}) ::close(fd);
    ::execl(BOARDCTL_PATH, BOARDCTL_PATH, "--board", board.c_str(), "script", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_tool[0]);
  ::close(from_tool[1]);
  const std::string line = "get \"Item flag\"\n";
  // The pipe stays open after this write, so the answer cannot have been prompted by end of input.
  ASSERT_EQ(::write(to_tool[1], line.data(), line.size()), ssize_t(line.size()));
  std::string reply;
  char c = 0;
  // A stuck tool fails the test instead of hanging it (a minute: never reached when it works).
  pollfd ready{from_tool[0], POLLIN, 0};
  // poll comes before each read so that read does not block. The loop ends at a newline, at end of
  // file, or after 60 seconds without output.
  while (reply.find('\n') == std::string::npos && ::poll(&ready, 1, 60000) == 1 && ::read(from_tool[0], &c, 1) == 1)
    reply += c;
  ::close(to_tool[1]);
  // Reads on to end of file so the tool can finish writing before it is waited for. These bytes
  // are not added to reply, which keeps only what came before stdin was closed.
  while (::read(from_tool[0], &c, 1) == 1) {
  }
  ::close(from_tool[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(reply.find("Item flag"), std::string::npos) << "no answer before the next line: " << reply;
  // A failed exec leaves the child with status 127, so it fails here as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(BuiltinBoard, TraceWritesJsonLinesIncludingTheAttachLog) {
  const auto trace = temp() / "trace.jsonl";
  const RunResult r = Run({"--trace", trace.string(), "get", "Item flag"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = ReadFile(trace);
  ASSERT_FALSE(text.empty());
  bool saw_attach_line = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const json event = json::parse(line);  // throws on a malformed line
    // The attach lines are logged while the plug-in loads, before the get, so finding one shows
    // that tracing was already on by then.
    if (event.dump().find("to initialize item 000600A0") != std::string::npos) saw_attach_line = true;
  }
  EXPECT_TRUE(saw_attach_line) << text;
}

TEST_F(BuiltinBoard, ATraceThatCannotBeWrittenIsFoundBeforeTheBoardIsTouched) {
  ASSERT_EQ(Run({"items"}).exit_code, 0);
  // The first run creates the state file. The second is given a trace path in a folder that does
  // not exist, and must fail before it writes any state.
  const std::string saved = ReadFile(board_dir() / "side_ports.json");
  const RunResult r = Run({"--trace", (temp() / "no-folder" / "trace.jsonl").string(), "items"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot write the trace"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(board_dir() / "side_ports.json"), saved) << "the board's state is as it was";
}

TEST_F(BuiltinBoard, HelpSummarisesCommandsAndOptions) {
  // --help alone describes the whole tool; after a command it describes that command's options.
  // Both count as success.
  const RunResult top = Run({"--help"});
  EXPECT_EQ(top.exit_code, 0);
  for (const char* word : {"items", "get", "set", "script", "log", "board", "--plugin", "--trace", "Exit codes"}) {
    EXPECT_NE(top.out.find(word), std::string::npos) << word;
  }
  const RunResult set = Run({"set", "--help"});
  EXPECT_EQ(set.exit_code, 0);
  for (const char* word : {"--save", "--apply", "--op", "--force", "VALUE"}) {
    EXPECT_NE(set.out.find(word), std::string::npos) << word;
  }
}

TEST_F(BuiltinBoard, MissingPluginIsBadInput) {
  // A plug-in path that does not exist counts as bad input, not as an item's failure, hence 2.
  const RunResult r = Run({"--plugin", (temp() / "none.so").string(), "items"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("none.so"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace boardctl_test
