/*
 * Turns the command tree into a bash script. describe() visits the tree from the root and writes
 * one case branch per command path, naming the words and flags valid there; together the branches
 * form a lookup function. kCompleteBody is the fixed completer that calls this lookup at each step
 * down the typed words and then picks candidates. bashCompletion() fills in the generated names
 * and registers the result. The two shell functions share their lists through the completer's
 * local variables, which bash makes visible to the functions it calls.
 */
#include "lib/cli/completion.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "lib/text/text.h"

namespace zv::cli {

namespace {

// Word lists go through compgen -W, which expands and splits them; names made
// of other characters could not be offered safely, so they are left out.
bool plainWord(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
  });
}

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'.
std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string joinWords(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  words.erase(std::remove_if(words.begin(), words.end(), [](const std::string& w) { return !plainWord(w); }), words.end());
  return text::join(words, " ");
}

// my-tool becomes my_tool, so that the program name can be part of a shell function name.
std::string identifier(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

bool isHelpCommand(const Command& c) { return c.parent() != nullptr && c.parent()->helpCommand() == &c; }

// The tree is const here, so --help is listed just for commands that already hold the flag, as
// after initDefaultHelpFlags().
void describe(const Command& cmd, std::string& out) {
  std::vector<std::string> children, offered, flags, valued, files, dirs;
  for (const auto& child : cmd.commands()) {
    children.push_back(child->name());
    // children lets the completer follow hidden commands, while offered holds what it proposes.
    // isAvailableCommand() is false for the help command, so that one is let in by its own test.
    if (child->isAvailableCommand() || isHelpCommand(*child)) offered.push_back(child->name());
  }
  std::vector<const Flag*> all = cmd.ownFlags();
  for (const Flag* f : cmd.inheritedFlags()) all.push_back(f);
  for (const Flag* f : all) {
    std::string word = "--" + f->name();
    flags.push_back(word);
    if (f->kind() == FlagKind::Bool) continue;
    valued.push_back(word);
    if (f->completionHint == "file") files.push_back(word);
    if (f->completionHint == "dir") dirs.push_back(word);
  }

  out += "    " + singleQuoted(cmd.commandPath()) + ")\n";
  auto assign = [&out](const char* name, std::vector<std::string> words) {
    std::string joined = joinWords(std::move(words));
    // An empty list needs no line, because the lookup function clears all six variables before its
    // case.
    if (!joined.empty()) out += std::string("        ") + name + "=" + singleQuoted(joined) + "\n";
  };
  assign("children", children);
  assign("commands", offered);
  assign("flags", flags);
  assign("valued", valued);
  assign("files", files);
  assign("dirs", dirs);
  out += "        ;;\n";
  for (const auto& child : cmd.commands()) describe(*child, out);
}

// The walk over the typed words and the choice of candidates; @INFO@ is the
// function describing one command path, @ROOT@ the program name.
constexpr const char* kCompleteBody = R"(    local cur="${COMP_WORDS[COMP_CWORD]}"
    local children commands flags valued files dirs
    local path=@ROOT@ word value_of='' prefix='' i=1
    @INFO@ "$path"

    # Follow the words before the cursor down the tree, stepping over flag
    # values (also "--flag=value", which bash splits at "=").
    while ((i < COMP_CWORD)); do
        word="${COMP_WORDS[i]}"
        i=$((i + 1))
        case "$word" in
        --)
            COMPREPLY=()
            return 0
            ;;
        -*)
            if [[ " $valued " == *" $word "* ]]; then
                [[ "${COMP_WORDS[i]}" == "=" ]] && i=$((i + 1))
                ((i >= COMP_CWORD)) && value_of="$word"
                i=$((i + 1))
            fi
            ;;
        *)
            if [[ " $children " == *" $word "* ]]; then
                path="$path $word"
                @INFO@ "$path"
            fi
            ;;
        esac
    done

    # With "=" left out of COMP_WORDBREAKS the flag and its value are one word.
    if [[ -z "$value_of" && "$cur" == --*=* && " $valued " == *" ${cur%%=*} "* ]]; then
        value_of="${cur%%=*}"
        prefix="$value_of="
        cur="${cur#*=}"
    fi

    if [[ -n "$value_of" ]]; then
        [[ "$cur" == "=" ]] && cur=''
        local IFS=$'\n'
        COMPREPLY=()
        if [[ " $files " == *" $value_of "* ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        elif [[ " $dirs " == *" $value_of "* ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
        fi
        [[ -n "$prefix" ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$flags" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return 0
)";

// The search goes on after the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

std::string bashCompletionFunction(const Command& root) { return "__" + identifier(root.name()) + "_complete"; }

std::string bashCompletion(const Command& root) {
  const std::string program = root.name();
  const std::string info = "__" + identifier(program) + "_command_info";
  const std::string function = bashCompletionFunction(root);

  std::string out = "# bash completion for " + program + "\n\n";
  out += "# Sets, for one command path, its sub-commands (children: all, commands: the\n"
         "# ones offered), its long flags, those taking a value, and those taking a\n"
         "# file or folder name.\n";
  out += info + "() {\n";
  // Clearing first keeps the lists of the parent path from staying in force after a step down, and
  // leaves them empty for a path with no branch.
  out += "    children='' commands='' flags='' valued='' files='' dirs=''\n";
  out += "    case \"$1\" in\n";
  describe(root, out);
  out += "    esac\n}\n\n";

  out += function + "() {\n";
  // The program name goes in last, so a name that happened to contain @INFO@ would stay as it is.
  out += replaceAll(replaceAll(kCompleteBody, "@INFO@", info), "@ROOT@", singleQuoted(root.commandPath()));
  out += "}\n\n";
  // -o default makes bash fall back to its own file name completion when the function gives no
  // candidates, as after a plain "--".
  out += "complete -o default -F " + function + " " + singleQuoted(program) + "\n";
  return out;
}

}  // namespace zv::cli
