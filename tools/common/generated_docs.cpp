// Man page and bash completion from a CLI11 command tree.
#include "generated_docs.h"

#include <functional>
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

// Every command below `app` with its full name ("board var"), depth first, in table order.
void WalkCommands(const CLI::App& app, const std::string& path,
                  const std::function<void(const CLI::App&, const std::string&)>& visit) {
  for (const CLI::App* sub : Commands(app)) {
    const std::string name = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    visit(*sub, name);
    WalkCommands(*sub, name, visit);
  }
}

// Text as roff shows it verbatim: backslashes doubled, a leading dot or quote escaped.
std::string RoffVerbatim(const std::string& text) {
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

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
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
  std::vector<std::string> positionals;  // type names of the positionals in order
};

CommandWords WordsOf(const CLI::App& app) {
  CommandWords w;
  for (const CLI::App* sub : Commands(app)) w.commands.push_back(sub->get_name());
  for (const CLI::Option* option : app.get_options()) {
    if (!Visible(option)) continue;
    if (option->nonpositional()) {
      for (const std::string& l : option->get_lnames()) w.options.push_back("--" + l);
      for (const std::string& s : option->get_snames()) w.options.push_back("-" + s);
    } else {
      std::string type = option->get_type_name();
      w.positionals.push_back(type.empty() ? option->get_name() : type);
    }
  }
  return w;
}

}  // namespace

void WriteManPage(const CLI::App& app, const DocsOptions& options, std::ostream& out) {
  const std::string version = std::string("boardkit ") + ProjectVersion();
  out << ".\\\" Generated from " << options.program << "'s own help text by " << options.program
      << " --man-page; do not edit.\n"
      << ".TH " << Upper(options.program) << " 1 \"\" \"" << version << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << options.program << " \\- " << RoffVerbatim(options.summary) << ".SH SYNOPSIS\n"
      << ".B " << options.program << "\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n"
      << ".SH DESCRIPTION\n.nf\n" << RoffVerbatim(app.help()) << ".fi\n"
      << ".SH COMMANDS\n";
  WalkCommands(app, "", [&](const CLI::App& sub, const std::string& name) {
    out << ".SS \"" << options.program << " " << name << "\"\n.nf\n" << RoffVerbatim(sub.help()) << ".fi\n";
  });
  out << ".SH VERSION\n" << RoffVerbatim(VersionLine(options.program));
}

void WriteBashCompletion(const CLI::App& app, const DocsOptions& options, std::ostream& out) {
  const std::string fn = "_" + Key(options.program);
  std::map<std::string, CommandWords> paths;
  paths[""] = WordsOf(app);
  WalkCommands(app, "", [&](const CLI::App& sub, const std::string& name) { paths[name] = WordsOf(sub); });
  // Options that take a value, with their type name (global and per command alike).
  std::map<std::string, std::string> valued;
  std::function<void(const CLI::App&)> collect = [&](const CLI::App& a) {
    for (const CLI::Option* option : a.get_options()) {
      if (!Visible(option) || !option->nonpositional() || option->get_expected_min() == 0 ||
          option->get_type_size() == 0)
        continue;
      std::string type = option->get_type_name();
      for (const std::string& l : option->get_lnames()) valued["--" + l] = type.empty() ? "VALUE" : type;
      for (const std::string& s : option->get_snames()) valued["-" + s] = type.empty() ? "VALUE" : type;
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

  // Words for a type name: files, directories, the tool's own hooks, or nothing.
  out << fn << "_values() {\n  local type=$1 cur=$2\n  case $type in\n"
      << "    FILE|PATH|CAPSULE|IMAGE) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
      << "    DIR) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n";
  for (const auto& [type, code] : options.value_words) {
    out << "    " << type << ")\n      local IFS=$'\\n' word words plain=${cur#[\\\"\\']}\n      local -A seen=()\n"
        << "      words=$(" << code << ")\n"
        << "      COMPREPLY=()\n"
        << "      for word in $words; do\n"
        << "        [[ $word == \"$plain\"* && -z ${seen[\"$word\"]} ]] || continue\n"
        << "        seen[\"$word\"]=1\n"
        << "        if [[ $cur == [\\\"\\']* ]]; then COMPREPLY+=(\"$word\"); else COMPREPLY+=(\"$(printf '%q' \"$word\")\"); fi\n"
        << "      done ;;\n";
  }
  out << "    *) COMPREPLY=() ;;\n  esac\n}\n\n";

  out << fn << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local path='' positional=0 i word key\n"
      << "  local -a _tool_args=()\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=${COMP_WORDS[i]}\n"
      << "    if [[ $word == -* ]]; then\n"
      << "      if [[ $word != *=* && -n ${" << fn << "_valued[$word]} ]]; then\n"
      << "        case $word in ";
  for (const std::string& passed : options.passed_options) out << " " << passed << "|";
  out << "__none__) _tool_args+=(\"$word\" \"${COMP_WORDS[i+1]}\") ;; esac\n"
      << "        ((i++))\n"
      << "      fi\n"
      << "      continue\n"
      << "    fi\n"
      << "    key=${path:-_}; key=${key// /_}; key=${key//-/_}\n"
      << "    if [[ \" ${" << fn << "_commands[$key]} \" == *\" $word \"* ]]; then\n"
      << "      path=${path:+$path }$word; positional=0\n"
      << "    else\n"
      << "      ((positional++))\n"
      << "    fi\n"
      << "  done\n"
      << "  key=${path:-_}; key=${key// /_}; key=${key//-/_}\n"
      << "  if [[ $prev == -* && -n ${" << fn << "_valued[$prev]} ]]; then\n"
      << "    " << fn << "_values \"${" << fn << "_valued[$prev]}\" \"$cur\"; return\n"
      << "  fi\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"${" << fn << "_options[$key]} ${" << fn << "_options[_]}\" -- \"$cur\" | sort -u)); return\n"
      << "  fi\n"
      << "  if [[ -n ${" << fn << "_commands[$key]} ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"${" << fn << "_commands[$key]}\" -- \"$cur\")); return\n"
      << "  fi\n"
      << "  local -a types=(${" << fn << "_positionals[$key]})\n"
      << "  if ((positional < ${#types[@]})); then\n"
      << "    " << fn << "_values \"${types[positional]}\" \"$cur\"\n"
      << "  fi\n"
      << "}\n"
      << "complete -F " << fn << " " << options.program << "\n";
}

void AddGeneratedDocsFlags(CLI::App& app, std::ostream& out, DocsOptions options) {
  auto shared = std::make_shared<DocsOptions>(std::move(options));
  CLI::App* root = &app;
  app.add_flag_callback("--man-page", [root, shared, &out] {
       WriteManPage(*root, *shared, out);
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
