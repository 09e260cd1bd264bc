/*
 * Turns flag lists into defined, configuration-bound flags, checks a call against its use line and
 * flag list, and lays out usage and help text. Flags are defined before they are bound, so that a
 * later check can read a value through its args key. Both usage checks end in checkUsageFormat,
 * which gathers everything missing into one message. The functions share the configuration, the
 * placeholder descriptions and the terminal width in globals(), which must be set before text is
 * wrapped.
 */
#include "cmd/kit/flags.h"

#include <algorithm>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "lib/config/registry.h"  // the configuration values set here
#include "lib/logging/logging.h"
#include "lib/text/text.h"

namespace zv::cmd {

namespace {

const std::vector<FlagDefiner>& globalFlagDefiners() {
  static const std::vector<FlagDefiner> definers{
      [](cli::FlagSet& f) { f.addBool("quiet", false, "Suppress chatty console output."); },
      [](cli::FlagSet& f) { f.addBool("debug", false, "Run the command with debug information in the output."); },
      [](cli::FlagSet& f) { f.addBool("dryrun", false, "Display output of a command without running it."); },
      [](cli::FlagSet& f) { f.addBool("no-color", false, "Turn on/off the color of the output."); },
      [](cli::FlagSet& f) {
        f.addString("output", "text", "The formatting style for command output (\"text\", \"json\", \"table\").");
      },
      [](cli::FlagSet& f) { f.addString("profile", "default", "Configuration profile to use from credentials file."); },
  };
  return definers;
}

std::string joinBackquoted(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

struct Placeholder {
  std::string name;     // "project_id"
  std::string keyName;  // "project", whose key args.project may stand in for it
};

// The required positional placeholders of the use line: the words after the
// command's name as long as they have the form "<...>".
std::vector<Placeholder> placeholders(const cli::Command& command) {
  std::vector<Placeholder> out;
  auto words = text::split(command.use, ' ');
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Ends at the first word of another form. updateUseLine adds words such as "--app
    // <app_value>", and stopping at "--app" keeps "<app_value>" from counting as a positional
    // argument.
    if (!(w.starts_with("<") && w.ends_with(">"))) break;
    // "<project_id>" is configured by the key args.project.
    std::string keyName = w.size() >= 5 ? w.substr(1, w.size() - 5) : std::string();
    out.push_back({w.substr(1, w.size() - 2), std::move(keyName)});
  }
  return out;
}

}  // namespace

std::string configKey(const std::string& section, const std::string& name) { return section + "." + name; }

// Each spec name needs an entry in definers, since at() throws std::out_of_range for a missing
// one. Binding comes last because it looks the flags up on the command.
void initFlags(const FlagDefiners& definers, const FlagSpecs& specs, cli::Command& command) {
  command.localFlags().sortFlags = false;
  for (const auto& entry : specs) definers.at(entry.name)(command.localFlags());
  bindFlags(specs, command);
}

void bindFlags(const FlagSpecs& specs, cli::Command& command) {
  for (const auto& entry : specs) bindConfigFlag(argsKey(entry.name), command.flag(entry.name));
}

void defineFlagsGlobal(cli::FlagSet& flags) {
  for (const auto& define : globalFlagDefiners()) define(flags);
}

// Goes over the root's persistent flags but looks each one up through the given command. The
// global flags must be defined on the root first, or the loop has none of them to bind.
void bindFlagsGlobal(cli::Command& command) {
  for (const auto& f : command.root().persistentFlags().all()) {
    if (f->name() == "help") continue;
    std::string key = globalKey(f->name());
    logging::tracef("Binding global flag: '{}' to '{}'", f->name(), key);
    bindConfigFlag(key, command.flag(f->name()));
  }
}

// Appends to command.use, so a second call would list the flags twice. A required string flag app
// adds " --app <app_value>", an optional list flag tag adds " [--tag <tag_value> ...]" and an
// optional Bool flag force adds " [--force]".
void updateUseLine(const FlagSpecs& specs, cli::Command& command) {
  const auto& own = command.localFlags().all();
  if (own.empty() || command.use.find("[flags]") != std::string::npos) return;
  for (const auto& f : own) {
    if (f->name() == "help") continue;
    auto entry = std::find_if(specs.begin(), specs.end(), [&](const FlagSpec& s) { return s.name == f->name(); });
    // A flag that specs does not list gets no brackets and so reads as required.
    bool optional = entry != specs.end() && !entry->required;
    command.use += " ";
    if (optional) command.use += "[";
    command.use += "--" + f->name();
    if (f->kind() != cli::FlagKind::Bool) command.use += " <" + f->name() + "_value>";
    if (f->kind() == cli::FlagKind::StringSlice) command.use += " ...";
    if (optional) command.use += "]";
  }
}

void argsFromCommandFlags(cli::Command& command, const FlagSpecs& specs) {
  for (const auto& f : command.localFlags().all()) {
    setConfigValue(argsKey(f->name()), f->valueText());
    if (f->changed()) continue;
    for (const auto& entry : specs) {
      if (entry.name == f->name() && !entry.keepDefault) removeConfigValue(f->name());
    }
  }
  logSettings();
}

void checkUsageFormat(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  std::vector<std::string> expected;
  for (const auto& p : placeholders(command)) {
    // A placeholder whose args key holds a value needs no argument. With "copy <app_id>
    // <project_id>" and args.project set, expected holds only app_id, so one argument is enough.
    if (!trimmedConfigString(argsKey(p.keyName)).empty()) continue;
    expected.push_back(p.name);
  }

  std::string message;
  if (args.size() < expected.size()) {
    // Arguments fill the expected names from the left: one argument for app_id and project_id
    // leaves project_id missing. Surplus arguments are not reported here.
    std::vector<std::string> missing(expected.begin() + static_cast<long>(args.size()), expected.end());
    message = (missing.size() == 1 ? "Missing argument: " : "Missing arguments: ") + joinBackquoted(missing) + ". ";
  }
  std::vector<std::string> missingFlags;
  for (const auto& entry : specs) {
    if (!entry.required) continue;
    const cli::Flag* f = command.flag(entry.name);
    // A flag given on the command line passes even when its value is empty.
    if (f && f->changed()) continue;
    // A list flag is judged by its own values, any other flag by its configuration key, so a value
    // set outside the command line also satisfies it.
    bool empty = f && f->isList() ? f->listValue().empty() : configString(argsKey(entry.name)).empty();
    if (empty) missingFlags.push_back(entry.name);
  }
  if (!missingFlags.empty()) {
    message += missingFlags.size() == 1 ? " Flag " + joinBackquoted(missingFlags) + " is required."
                                        : " Flags " + joinBackquoted(missingFlags) + " are required.";
  }
  if (message.empty()) return;
  std::string hint = splitLines(globals().termWidth, 4, "\nUsage:\n    " + command.useLine());
  fatalIf(errSilent(), message + hint);
}

// The empty values written here stay in the configuration, so later readers of these keys see them
// empty as well.
void checkUsageFormatOnCommandLine(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  for (const auto& p : placeholders(command)) {
    // A key that a flag of the command binds holds what the command line gave.
    if (!command.flag(p.keyName)) setConfigValue(argsKey(p.keyName), "");
  }
  checkUsageFormat(command, args, specs);
}

// One table for the whole process, returned by reference so that setArgUse can change it; entries
// must be in place before the help text is rendered.
std::map<std::string, std::string>& argDescriptions() {
  static std::map<std::string, std::string> descriptions{
      {"file_id", "ID of the file."},          {"task_id", "ID of the task."},
      {"app_id", "ID of the application."},    {"group_id", "ID of the billing group."},
      {"export_id", "ID of the export job."},  {"import_id", "ID of the import job."},
      {"project_id", "ID of the project."},    {"volume_id", "ID of the volume."},
  };
  return descriptions;
}

void setArgUse(const std::map<std::string, std::string>& entries) {
  for (const auto& [name, description] : entries) argDescriptions()[name] = description;
}

// Wraps each line at spaces to width minus indent characters and starts continuation lines with
// indent spaces. With width 20 and indent 4 the limit is 16, so "copy one file to another" becomes
// "copy one file to" and then "another" behind four spaces. A word longer than the limit is not
// cut, and a width of 0 or less leaves the text unchanged.
std::string splitLines(int width, int indent, const std::string& text) {
  if (width <= 0) return text;
  // A width below the indent gives 0, since the negative difference converted to std::size_t would
  // be a huge limit.
  std::size_t usable = width > indent ? static_cast<std::size_t>(width - indent) : 0;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (line.size() <= usable) {
      out += line;
    } else {
      std::string current;
      for (const auto& word : text::split(line, ' ')) {
        std::string candidate = current.empty() ? word : current + " " + word;
        if (candidate.size() > usable) {
          out += current + "\n";
          current = std::string(static_cast<std::size_t>(indent), ' ') + word;
        } else {
          current = candidate;
        }
      }
      out += current;
    }
    out += "\n";
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  // Every line got a newline above, the last one included; this drops that one.
  out.pop_back();
  return out;
}

// Describes only the first word after the command's name, "<app_id>" or "[<app_id>]"; any other
// form gives no Arguments section. A name absent from the table is listed without a description.
std::string cmdArgTemplate(const cli::Command& command) {
  auto words = text::split(command.use, ' ');
  if (words.size() < 2) return "";
  const std::string& w = words[1];
  std::string name;
  if (w.starts_with("[<") && w.ends_with(">]")) {
    name = w.substr(2, w.size() - 4);
  } else if (w.starts_with("<") && w.ends_with(">")) {
    name = w.substr(1, w.size() - 2);
  } else {
    return "";
  }
  auto it = argDescriptions().find(name);
  return "\n\nArguments:\n  " + name + "    " + (it == argDescriptions().end() ? "" : it->second);
}

// "zv apps copy" becomes "zv help apps copy".
std::string helpCmdPath(const std::string& path) {
  auto words = text::split(path, ' ');
  std::string out = words[0] + " help";
  for (std::size_t i = 1; i < words.size(); ++i) out += " " + words[i];
  return out;
}

std::string renderUsage(const cli::Command& command) {
  const int width = globals().termWidth;
  std::string out = splitLines(width, 0, command.longDesc) + "\n\n";
  out += "Usage:";
  if (command.runnable()) out += "\n  " + splitLines(width, 2, command.useLine());
  bool groups = command.hasAvailableSubCommands();
  if (groups) out += "\n  " + command.commandPath() + " [command]";
  out += cmdArgTemplate(command);
  if (!command.example.empty()) out += "\n\nExamples:\n  " + command.example;
  if (groups) {
    std::size_t padding = 11;
    for (const auto& c : command.commands()) padding = std::max(padding, c->name().size());
    std::vector<const cli::Command*> listed;
    for (const auto& c : command.commands()) {
      if (c->isAvailableCommand()) listed.push_back(c.get());
    }
    std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    out += "\n\nAvailable Commands:";
    for (const auto* c : listed) {
      std::string name = c->name();
      name.resize(padding, ' ');
      // Two blanks, the padded name and one blank take padding + 3 columns, so that indent lines
      // up wrapped descriptions: 14 with a padding of 11.
      out += "\n  " + name + " " + splitLines(width, static_cast<int>(padding) + 3, c->shortDesc);
    }
  }
  auto trimRight = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
    return s;
  };
  out += "\n\nFlags:\n" + trimRight(cli::flagUsages(command.ownFlags(), width));
  if (command.parent()) out += "\n\nGlobal Flags:\n" + trimRight(cli::flagUsages(command.inheritedFlags(), width));
  if (groups) out += "\n\nUse \"" + helpCmdPath(command.commandPath()) + " [command]\" for more information about a command.";
  return out + "\n";
}

}  // namespace zv::cmd
