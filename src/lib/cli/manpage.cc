/*
 * Builds manual pages in roff for commands and writes one page per available command of a tree.
 * manPage joins a page section by section from helpers that return finished roff, and text from
 * commands, flags and the header passes through roffEscape before it is placed among literal
 * requests. writeManPages settles the date, then writeTree goes down the tree, writes a command's
 * page before those of its children and hands the first error straight back up.
 */
#include "lib/cli/manpage.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "lib/atomicfile/atomicfile.h"
#include "lib/cli/quote.h"
#include "lib/text/text.h"

namespace zv::cli {

namespace {

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Ten characters of date and the closing zero fit in the 16 bytes.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// An argument of a request line, in double quotes.
std::string quotedArg(const std::string& text) {
  std::string out = "\"";
  // Escaping comes first, so the backslash of \(dq added below is not escaped again. A bare quote
  // would end the argument early: a"b becomes "a\(dqb".
  for (char c : roffEscape(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Filled paragraphs: an empty line starts a new one; a line that starts with
// blanks keeps its own line and indentation.
std::string paragraphs(const std::string& text) {
  std::string out = ".PP\n";
  for (const auto& line : text::split(text, '\n')) {
    // Each line is escaped by itself, so a leading dot is guarded on every one of them: ".x"
    // becomes "\&.x".
    out += line.empty() ? ".PP\n" : roffEscape(line) + "\n";
  }
  return out;
}

std::string preformatted(const std::string& text) {
  std::string out = ".PP\n.RS\n.nf\n";
  for (const auto& line : text::split(text, '\n')) out += roffEscape(line) + "\n";
  return out + ".fi\n.RE\n";
}

std::string options(const std::vector<const Flag*>& flags) {
  std::string out;
  for (const Flag* f : flags) {
    out += ".TP\n";
    // The short form is tied to the name "help"; other flags are listed by their long name only.
    if (f->name() == "help") out += "\\fB\\-h\\fP, ";
    out += "\\fB" + roffEscape("--" + f->name()) + "\\fP";
    if (auto type = f->typeName(); !type.empty()) out += " \\fI" + roffEscape(type) + "\\fP";
    out += "\n";
    std::string usage = f->usage();
    if (!f->defaultIsZero()) {
      // goQuote turns a line break in a default into the two characters \n, which keeps the text
      // on one line; roffEscape below then escapes that backslash for roff.
      usage += " (default " + (f->kind() == FlagKind::String ? goQuote(f->defaultText()) : f->defaultText()) + ")";
    }
    // A .TP item needs a body line even when the flag has no help text.
    out += usage.empty() ? "\\&\n" : roffEscape(usage) + "\n";
  }
  return out;
}

std::string pageReference(const Command& cmd, const std::string& section) {
  return "\\fB" + roffEscape(manPageName(cmd)) + "\\fP(" + roffEscape(section) + ")";
}

}  // namespace

std::string roffEscape(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // The guard \& prints nothing, so it does no harm when a caller places the text in mid-line.
    // It goes in before the character's own escape: 'a becomes \&\(aqa.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    switch (c) {
      case '\\': out += "\\(rs"; break;
      case '-': out += "\\-"; break;
      // Plain quotes, not the typographic ones roff would print.
      case '\'': out += "\\(aq"; break;
      case '`': out += "\\(ga"; break;
      default: out += c;
    }
  }
  return out;
}

std::string manPageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string manPage(const Command& cmd, const ManHeader& header) {
  const std::string date = header.date.empty() ? today() : header.date;
  // Upper case is applied before quotedArg escapes the title; the other way round would change the
  // escape names themselves, since roff tells \(rs from \(RS.
  std::string out = ".TH " + quotedArg(text::upper(manPageName(cmd))) + " " + quotedArg(header.section) + " " +
                    quotedArg(date) + " " + quotedArg(header.source) + " " + quotedArg(header.manual) + "\n";
  // No hyphenation and a ragged right margin keep flag and command names unbroken and free of
  // padding.
  out += ".nh\n.ad l\n";

  out += ".SH NAME\n" + roffEscape(manPageName(cmd));
  if (!cmd.shortDesc.empty()) out += " \\- " + roffEscape(cmd.shortDesc);
  out += "\n";

  out += ".SH SYNOPSIS\n\\fB" + roffEscape(cmd.useLine()) + "\\fP\n";

  const std::string& description = cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc;
  if (!description.empty()) out += ".SH DESCRIPTION\n" + paragraphs(description);

  if (!cmd.example.empty()) out += ".SH EXAMPLES\n" + preformatted(cmd.example);

  if (auto own = cmd.ownFlags(); !own.empty()) out += ".SH OPTIONS\n" + options(own);
  if (auto inherited = cmd.inheritedFlags(); !inherited.empty()) {
    out += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + options(inherited);
  }

  std::vector<std::string> related;
  if (cmd.parent()) related.push_back(pageReference(*cmd.parent(), header.section));
  std::vector<const Command*> children;
  for (const auto& c : cmd.commands()) {
    if (c->isAvailableCommand()) children.push_back(c.get());
  }
  // Sorting makes the page independent of the order in which commands were added. Only pointers
  // move, and the parent, already in the list, stays first.
  std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
  for (const Command* c : children) related.push_back(pageReference(*c, header.section));
  if (!related.empty()) {
    out += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < related.size(); ++i) out += related[i] + (i + 1 < related.size() ? ",\n" : "\n");
  }
  return out;
}

namespace {

errors::Error writeTree(const Command& cmd, const ManHeader& header, const std::filesystem::path& dir) {
  // Returning before the loop below is what leaves out the whole subtree. It counts as success, so
  // an unavailable starting command writes nothing and reports no error.
  if (!cmd.isAvailableCommand()) return nullptr;
  const std::filesystem::path file = dir / (manPageName(cmd) + "." + header.section);
  if (auto err = atomicfile::writeFileAtomic(file, manPage(cmd, header), 0644)) {
    return errors::Wrap(err, file.string());
  }
  for (const auto& child : cmd.commands()) {
    if (auto err = writeTree(*child, header, dir)) return err;
  }
  return nullptr;
}

}  // namespace

errors::Error writeManPages(const Command& cmd, const ManHeader& header, const std::filesystem::path& dir) {
  // One date for the whole set, even when the run passes midnight.
  ManHeader fixed = header;
  if (fixed.date.empty()) fixed.date = today();
  return writeTree(cmd, fixed, dir);
}

}  // namespace zv::cli
