// Man page, help footers and bash completion from a CLI11 command tree (generated_docs.h).
#include "generated_docs.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "tool_version.h"

namespace tools_common {

namespace {

std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> out;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); }))
    out.push_back(sub);
  return out;
}

bool Visible(const CLI::Option* option) { return !option->get_group().empty(); }

bool IsHelp(const CLI::App& app, const CLI::Option* option) {
  return option == app.get_help_ptr() || option == app.get_help_all_ptr();
}

// Every command below `app` with its full name ("board var"), depth first, in table order.
void WalkCommands(const CLI::App& app, const std::string& path,
                  const std::function<void(const CLI::App&, const std::string&)>& visit) {
  for (const CLI::App* sub : Commands(app)) {
    const std::string name = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    visit(*sub, name);
    WalkCommands(*sub, name, visit);
  }
}

void WalkAll(CLI::App& app, const std::function<void(CLI::App&)>& visit) {
  visit(app);
  for (CLI::App* sub : app.get_subcommands({})) WalkAll(*sub, visit);
}

// The name a value stands for: the type name without CLI11's validator notes, else the
// positional's own name.
std::string KindOf(const CLI::Option* option) {
  std::string type = option->get_type_name();
  if (const size_t colon = type.find(':'); colon != std::string::npos) type.resize(colon);
  if (type.size() > 2 && type.front() == '[' && type.back() == ']') type = type.substr(1, type.size() - 2);
  if (type.empty() || type == "TEXT") type = option->get_name();
  return type.empty() ? "VALUE" : type;
}

bool Repeats(const CLI::Option* option) { return option->get_items_expected_max() > 1; }

// Text for roff: backslashes and dashes escaped, a leading dot or quote made harmless.
std::string Roff(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    std::string escaped;
    for (char c : line) {
      if (c == '\\')
        escaped += "\\e";
      else if (c == '-')
        escaped += "\\-";
      else
        escaped += c;
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out += escaped + "\n";
  }
  return out;
}

// Paragraphs apart by blank lines, as roff paragraphs.
std::string RoffParagraphs(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      out += ".PP\n";
      continue;
    }
    if (first) first = false;
    out += Roff(line);
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "--board DIR", "--watch [SECONDS]", "-y, --yes" in roff.
std::string OptionTerm(const CLI::Option* option) {
  std::string names;
  for (const std::string& s : option->get_snames()) names += (names.empty() ? "" : ", ") + ("\\fB\\-" + s + "\\fR");
  for (const std::string& l : option->get_lnames())
    names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(l).substr(0, Roff(l).size() - 1) + "\\fR");
  if (option->get_type_size() == 0 || option->get_expected_max() == 0) return names;
  const std::string value = "\\fI" + Roff(KindOf(option)).substr(0, Roff(KindOf(option)).size() - 1) + "\\fR";
  return names + " " + (option->get_expected_min() == 0 ? "[" + value + "]" : value);
}

// "get [OPTIONS] ITEM", the command's words and what it takes.
std::string Usage(const CLI::App& app, const std::string& words) {
  std::string usage = words;
  bool options = false;
  for (const CLI::Option* option : app.get_options())
    if (Visible(option) && option->nonpositional() && !IsHelp(app, option)) options = true;
  if (options) usage += " [OPTIONS]";
  for (const CLI::Option* option : app.get_options()) {
    if (!Visible(option) || option->nonpositional()) continue;
    std::string name = option->get_name() + (Repeats(option) ? "..." : "");
    usage += " " + (option->get_required() ? name : "[" + name + "]");
  }
  if (!Commands(app).empty()) usage += app.get_require_subcommand_min() > 0 ? " COMMAND" : " [COMMAND]";
  return usage;
}

std::string OptionList(const CLI::App& app, bool positionals) {
  std::string out;
  for (const CLI::Option* option : app.get_options()) {
    if (!Visible(option) || IsHelp(app, option) || option->nonpositional() == positionals) continue;
    out += ".TP\n";
    out += positionals ? "\\fI" + Roff(option->get_name()).substr(0, Roff(option->get_name()).size() - 1) + "\\fR\n"
                       : OptionTerm(option) + "\n";
    out += Roff(option->get_description().empty() ? "(no description)" : option->get_description());
  }
  return out;
}

std::string ExamplesOf(const std::vector<DocsEntry>& examples, const std::string& path) {
  for (const DocsEntry& e : examples)
    if (e.name == path) return e.text;
  return "";
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A bash identifier for a command path: "board var" -> "board_var", "" -> "_".
std::string Key(const std::string& path) {
  std::string key = path.empty() ? "_" : path;
  for (char& c : key)
    if (c == ' ' || c == '-') c = '_';
  return key;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CommandWords {
  std::vector<std::string> commands;     // subcommands
  std::vector<std::string> options;      // option names, long and short
  std::vector<std::string> positionals;  // what the positionals stand for, in order; "X..." repeats
};

CommandWords WordsOf(const CLI::App& app) {
  CommandWords w;
  for (const CLI::App* sub : Commands(app)) w.commands.push_back(sub->get_name());
  for (const CLI::Option* option : app.get_options()) {
    if (!Visible(option)) continue;
    if (option->nonpositional()) {
      for (const std::string& l : option->get_lnames()) w.options.push_back("--" + l);
      for (const std::string& s : option->get_snames()) w.options.push_back("-" + s);
    } else if (option->get_items_expected_max() > 8) {
      w.positionals.push_back(KindOf(option) + "...");
    } else {
      for (int i = 0; i < std::max(1, option->get_items_expected_max()); ++i) w.positionals.push_back(KindOf(option));
    }
  }
  return w;
}

std::string Alternatives(const char* const* kinds, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "|" : "") + std::string(kinds[i]);
  return out;
}

}  // namespace

std::string ExitCodesText(const std::vector<DocsEntry>& exit_codes) {
  // One code a line, wrapped within 80 columns under its text.
  constexpr size_t kWidth = 79;
  std::string text = "Exit codes:";
  for (const DocsEntry& e : exit_codes) {
    std::string line = "  " + e.name + "  ";
    const size_t indent = line.size();
    std::istringstream words(e.text);
    bool first = true;
    for (std::string word; words >> word; first = false) {
      if (!first && line.size() + 1 + word.size() > kWidth) {
        text += "\n" + line;
        line = std::string(indent, ' ');
        first = true;
      }
      line += (first ? "" : " ") + word;
    }
    text += "\n" + line;
  }
  return text;
}

void SetCommandFooters(CLI::App& app, const std::vector<DocsEntry>& examples,
                       const std::vector<DocsEntry>& exit_codes) {
  WalkCommands(app, "", [&](const CLI::App& sub, const std::string& path) {
    std::string footer;
    if (const std::string e = ExamplesOf(examples, path); !e.empty()) {
      footer = "Examples:\n";
      std::istringstream lines(e);
      for (std::string line; std::getline(lines, line);) footer += "  " + line + "\n";
    }
    // The tree hands out const commands; the footer is the tree's own to set.
    const_cast<CLI::App&>(sub).footer(footer + ExitCodesText(exit_codes));
  });
}

void WriteManPage(const CLI::App& app, const DocsOptions& options, const std::vector<DocsEntry>& command_examples,
                  std::ostream& out) {
  const std::string version = std::string("boardkit ") + ProjectVersion();
  const std::string& program = options.program;
  out << ".\\\" Generated from " << program << "'s command tables by " << program
      << " --man-page; do not edit.\n"
      << ".TH " << Upper(program) << " 1 \"\" \"" << version << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n"
      << ".SH NAME\n"
      << program << " \\- " << Roff(options.summary) << ".SH SYNOPSIS\n"
      << ".B " << program << "\n[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
      << ".br\n.B " << program << " help\n[\\fICOMMAND\\fR]\n"
      << ".SH DESCRIPTION\n" << RoffParagraphs(options.description) << ".SH GLOBAL OPTIONS\n"
      << OptionList(app, false) << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the help of " << program
      << ", or with a command that command's help, and stop.\n"
      << ".SH COMMANDS\n";
  WalkCommands(app, "", [&](const CLI::App& sub, const std::string& name) {
    out << ".SS \"" << Roff(Usage(sub, program + " " + name)).substr(0, Roff(Usage(sub, program + " " + name)).size() - 1)
        << "\"\n"
        << Roff(sub.get_description());
    if (!Commands(sub).empty()) {
      std::string list;
      for (const CLI::App* c : Commands(sub)) list += (list.empty() ? "" : ", ") + c->get_name();
      out << ".PP\nIts commands: " << Roff(list);
    }
    out << OptionList(sub, true) << OptionList(sub, false);
    if (const std::string examples = ExamplesOf(command_examples, name); !examples.empty())
      out << ".PP\nExamples:\n.PP\n.RS 4\n.nf\n" << Roff(examples) << ".fi\n.RE\n";
  });
  auto list = [&](const char* title, const std::vector<DocsEntry>& entries) {
    if (entries.empty()) return;
    out << ".SH " << title << "\n";
    for (const DocsEntry& e : entries) out << ".TP\n.B " << Roff(e.name) << Roff(e.text);
  };
  list("EXIT STATUS", options.exit_codes);
  list("ENVIRONMENT", options.environment);
  list("FILES", options.files);
  if (!options.examples.empty()) {
    out << ".SH EXAMPLES\n";
    for (const DocsEntry& e : options.examples)
      out << ".PP\n" << Roff(e.text) << ".PP\n.RS 4\n.nf\n" << Roff(e.name) << ".fi\n.RE\n";
  }
  if (!options.see_also.empty()) out << ".SH SEE ALSO\n" << Roff(options.see_also);
  out << ".SH VERSION\n" << Roff(VersionLine(program));
}

void WriteBashCompletion(const CLI::App& app, const DocsOptions& options, std::ostream& out) {
  const std::string fn = "_" + Key(options.program);
  std::map<std::string, CommandWords> paths;
  paths[""] = WordsOf(app);
  WalkCommands(app, "", [&](const CLI::App& sub, const std::string& name) { paths[name] = WordsOf(sub); });
  // Options that take a value, with what the value stands for (global and per command alike).
  std::map<std::string, std::string> valued;
  std::function<void(const CLI::App&)> collect = [&](const CLI::App& a) {
    for (const CLI::Option* option : a.get_options()) {
      if (!Visible(option) || !option->nonpositional() || option->get_expected_max() == 0 ||
          option->get_type_size() == 0)
        continue;
      for (const std::string& l : option->get_lnames()) valued["--" + l] = KindOf(option);
      for (const std::string& s : option->get_snames()) valued["-" + s] = KindOf(option);
    }
    for (const CLI::App* sub : Commands(a)) collect(*sub);
  };
  collect(app);

  out << "# bash completion for " << options.program << ", generated from its command tables by\n# "
      << options.program << " --bash-completion (" << VersionLine(options.program) << "); do not edit.\n\n";
  out << "declare -gA " << fn << "_commands=(";
  for (const auto& [path, w] : paths) out << " [" << Quoted(Key(path)) << "]=" << Quoted(Join(w.commands));
  out << " )\ndeclare -gA " << fn << "_options=(";
  for (const auto& [path, w] : paths) out << " [" << Quoted(Key(path)) << "]=" << Quoted(Join(w.options));
  out << " )\ndeclare -gA " << fn << "_positionals=(";
  for (const auto& [path, w] : paths) out << " [" << Quoted(Key(path)) << "]=" << Quoted(Join(w.positionals));
  out << " )\ndeclare -gA " << fn << "_valued=(";
  for (const auto& [name, type] : valued) out << " [" << Quoted(name) << "]=" << Quoted(type);
  out << " )\n\n";

  // Words for what a value stands for: files, folders, commands, the tool's own hooks, or
  // nothing. `prefix` goes before each word (the "--svg=" of a word bash did not split).
  out << fn << "_values() {\n  local type=$1 cur=$2 prefix=$3 word\n  case $type in\n"
      << "    " << Alternatives(kFileKinds, std::size(kFileKinds))
      << ") COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
      << "    " << Alternatives(kFolderKinds, std::size(kFolderKinds))
      << ") COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n";
  for (const auto& [type, code] : options.value_words) {
    out << "    " << type << ")\n      local IFS=$'\\n' words plain=${cur#[\\\"\\']}\n      local -A seen=()\n"
        << "      words=$(" << code << ")\n"
        << "      COMPREPLY=()\n"
        << "      for word in $words; do\n"
        << "        [[ $word == \"$plain\"* && -z ${seen[\"$word\"]} ]] || continue\n"
        << "        seen[\"$word\"]=1\n"
        << "        if [[ $cur == [\\\"\\']* ]]; then COMPREPLY+=(\"$word\"); else COMPREPLY+=(\"$(printf '%q' \"$word\")\"); fi\n"
        << "      done ;;\n";
  }
  out << "    *) COMPREPLY=() ;;\n  esac\n"
      << "  if [[ -n $prefix ]]; then\n"
      << "    local -a with=()\n"
      << "    for word in \"${COMPREPLY[@]}\"; do with+=(\"$prefix$word\"); done\n"
      << "    COMPREPLY=(\"${with[@]}\")\n"
      << "  fi\n}\n\n";

  // A value as the tool would get it from the shell: quotes taken off, a leading ~ expanded.
  out << fn << "_unquote() {\n"
      << "  local v=$1\n"
      << "  if [[ $v == \\'*\\' || $v == \\\"*\\\" ]]; then v=${v:1:${#v}-2}; fi\n"
      << "  [[ $v == \"~\" || $v == \"~/\"* ]] && v=$HOME${v:1}\n"
      << "  printf '%s' \"$v\"\n}\n\n";

  out << fn << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local path='' help_path='' positional=0 i word key opt value prefix=''\n"
      << "  local -a _tool_args=()\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=${COMP_WORDS[i]}\n"
      << "    if [[ $word == -* ]]; then\n"
      << "      opt=$word value=''\n"
      // --board=DIR as one word, or split by bash at the '=' into --board, =, DIR.
      << "      if [[ $word == --*=* ]]; then\n"
      << "        opt=${word%%=*} value=${word#*=}\n"
      << "      elif [[ -n ${" << fn << "_valued[$word]} ]]; then\n"
      << "        if [[ ${COMP_WORDS[i+1]} == = ]]; then value=${COMP_WORDS[i+2]}; ((i += 2)); else value=${COMP_WORDS[i+1]}; ((i++)); fi\n"
      << "      else\n"
      << "        continue\n"
      << "      fi\n"
      << "      ((i < COMP_CWORD)) || break\n"
      << "      case $opt in ";
  for (const std::string& passed : options.passed_options) out << " " << passed << "|";
  out << "__none__) _tool_args+=(\"$opt\" \"$(" << fn << "_unquote \"$value\")\") ;; esac\n"
      << "      continue\n"
      << "    fi\n"
      << "    key=${path:-_}; key=${key// /_}; key=${key//-/_}\n"
      << "    if [[ $positional == 0 && \" ${" << fn << "_commands[$key]} \" == *\" $word \"* ]]; then\n"
      << "      path=${path:+$path }$word\n"
      << "    else\n"
      // help COMMAND...: the words walk the command tree from the top.
      << "      local hkey=${help_path:-_}; hkey=${hkey// /_}; hkey=${hkey//-/_}\n"
      << "      [[ \" ${" << fn << "_commands[$hkey]} \" == *\" $word \"* ]] && help_path=${help_path:+$help_path }$word\n"
      << "      ((positional++))\n"
      << "    fi\n"
      << "  done\n"
      << "  key=${path:-_}; key=${key// /_}; key=${key//-/_}\n"
      // What the word being typed is the value of: --opt VALUE, --opt=VALUE (split or not).
      << "  opt=''\n"
      << "  if [[ $cur == = && $prev == --* ]]; then opt=$prev; cur=''\n"
      << "  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD-2]} == --* ]]; then opt=${COMP_WORDS[COMP_CWORD-2]}\n"
      << "  elif [[ $cur == --*=* ]]; then opt=${cur%%=*}; prefix=$opt=; cur=${cur#*=}\n"
      << "  elif [[ $prev == -* && -n ${" << fn << "_valued[$prev]} ]]; then opt=$prev\n"
      << "  fi\n"
      << "  if [[ -n $opt ]]; then\n"
      << "    [[ -n ${" << fn << "_valued[$opt]} ]] && " << fn << "_values \"${" << fn
      << "_valued[$opt]}\" \"$cur\" \"$prefix\"\n"
      << "    return\n"
      << "  fi\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"${" << fn << "_options[$key]} ${" << fn << "_options[_]}\" -- \"$cur\" | sort -u)); return\n"
      << "  fi\n"
      << "  if [[ $positional == 0 && -n ${" << fn << "_commands[$key]} ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"${" << fn << "_commands[$key]}\" -- \"$cur\")); return\n"
      << "  fi\n"
      << "  local -a types=(${" << fn << "_positionals[$key]})\n"
      << "  local type=${types[positional]}\n"
      << "  if [[ -z $type && ${#types[@]} -gt 0 && ${types[-1]} == *... ]]; then type=${types[-1]}; fi\n"
      << "  type=${type%...}\n"
      << "  if [[ $type == COMMAND ]]; then\n"
      << "    key=${help_path:-_}; key=${key// /_}; key=${key//-/_}\n"
      << "    COMPREPLY=($(compgen -W \"${" << fn << "_commands[$key]}\" -- \"$cur\")); return\n"
      << "  fi\n"
      << "  [[ -n $type ]] && " << fn << "_values \"$type\" \"$cur\" ''\n"
      << "}\n"
      << "complete -F " << fn << " " << options.program << "\n";
}

void AddGeneratedDocsFlags(CLI::App& app, std::ostream& out, DocsOptions options,
                           std::vector<DocsEntry> command_examples) {
  // CLI11 shows a positional without a type name as "CAPSULE TEXT"; its name says enough. An
  // option's value it shows with its checks' notes and its default ("[SECONDS]:SECONDS=2"):
  // the help says what the value stands for, and the option's text its default.
  WalkAll(app, [](CLI::App& a) {
    for (CLI::Option* option : a.get_options({})) {
      if (!option->nonpositional()) {
        if (KindOf(option) == option->get_name()) option->type_name("");
        continue;
      }
      if (option->get_type_size() == 0 || option->get_expected_max() == 0 || !option->get_option_text().empty())
        continue;
      std::string text = option->get_expected_min() == 0 ? "[" + KindOf(option) + "]" : KindOf(option);
      if (option->get_required()) text += " REQUIRED";
      if (!option->get_needs().empty()) {
        text += " Needs:";
        for (const CLI::Option* other : option->get_needs()) text += " " + other->get_name();
      }
      if (!option->get_excludes().empty()) {
        text += " Excludes:";
        for (const CLI::Option* other : option->get_excludes()) text += " " + other->get_name();
      }
      option->option_text(text);
    }
  });
  auto shared = std::make_shared<DocsOptions>(std::move(options));
  auto examples = std::make_shared<std::vector<DocsEntry>>(std::move(command_examples));
  CLI::App* root = &app;
  app.add_flag_callback("--man-page", [root, shared, examples, &out] {
       WriteManPage(*root, *shared, *examples, out);
       throw CLI::Success();
     })
      ->group("")
      ->trigger_on_parse();
  app.add_flag_callback("--bash-completion", [root, shared, &out] {
       WriteBashCompletion(*root, *shared, out);
       throw CLI::Success();
     })
      ->group("")
      ->trigger_on_parse();
}

}  // namespace tools_common
