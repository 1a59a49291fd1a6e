// Writes the manual page vellaac.1 (man(7) roff) from the option table the
// program parses with (command_line.h): every command, its description and
// notes, and every option with its value and what it excludes, so that the
// page says what the program takes, whatever is added to it.
//
//   vellaac_man_page OUTPUT
//
// The top-level notes (the parser's footer) become sections of their own: a
// paragraph whose first line ends in ':' is a heading ("Exit status:" gives
// EXIT STATUS), its indented lines kept as they are; the paragraphs without
// one are for --help alone (the page lists every command's options).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vellaac/command_line.h"

namespace vellaac {

namespace {

// Text as roff takes it: backslashes as \e, hyphens as \- (the minus of
// option names, which man pages are searched by), and a line that would
// start with a control character behind \&.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        line_start = c == '\n';
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Paragraphs: runs of lines between empty ones.
std::vector<std::vector<std::string>> paragraphs(const std::string& text) {
    std::vector<std::vector<std::string>> out(1);
    for (const std::string& line : split(text, '\n')) {
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
        } else {
            out.back().push_back(line);
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

bool indented(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// A paragraph: prose filled by the formatter, indented lines as they are
// (less the indentation they share).
void write_paragraph(std::ostream& out, const std::vector<std::string>& lines) {
    size_t shared = std::string::npos;
    for (const std::string& line : lines) {
        if (indented(line)) shared = std::min(shared, line.find_first_not_of(" \t"));
    }
    bool verbatim = false;
    for (const std::string& line : lines) {
        if (indented(line) != verbatim) {
            verbatim = !verbatim;
            out << (verbatim ? ".nf\n" : ".fi\n");
        }
        out << roff(verbatim ? line.substr(shared) : line) << "\n";
    }
    if (verbatim) out << ".fi\n";
}

void write_text(std::ostream& out, const std::string& text) {
    for (const auto& lines : paragraphs(text)) {
        out << ".PP\n";
        write_paragraph(out, lines);
    }
}

// The value an option takes, as its help shows it: a set of words as
// a|b|c, else the type name without its check ("N:POSITIVE" is N).
std::string value_text(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const size_t set = type.find(":{");
    if (set != std::string::npos && type.back() == '}') {
        std::string words = type.substr(set + 2, type.size() - set - 3);
        for (char& c : words) {
            if (c == ',') c = '|';
        }
        return words;
    }
    return type.substr(0, type.find(':'));
}

std::string option_names(const CLI::Option& option) {
    std::string names;
    for (const std::string& s : option.get_snames())
        names += (names.empty() ? "" : ", ") + ("-" + s);
    for (const std::string& l : option.get_lnames()) {
        names += (names.empty() ? "" : ", ") + ("--" + l);
    }
    return names;
}

// The options of a command; a subcommand's help flags are left to the
// program's own, listed once.
void write_options(std::ostream& out, const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) {
        const std::string name = option->get_name();
        if (command.get_parent() != nullptr && (name == "--help" || name == "--help-all")) continue;
        out << ".TP\n";
        if (option->get_positional()) {
            out << "\\fI" << roff(option->get_name()) << "\\fR"
                << (option->get_items_expected_max() > 1 ? "..." : "") << "\n";
        } else {
            out << "\\fB" << roff(option_names(*option)) << "\\fR";
            const std::string value = value_text(*option);
            if (!value.empty()) out << " \\fI" << roff(value) << "\\fR";
            out << "\n";
        }
        std::string description = option->get_description();
        for (const CLI::Option* other : option->get_excludes()) {
            description += ". Not with " + other->get_name() + ".";
        }
        out << roff(description) << "\n";
    }
}

// vellaac COMMAND [OPTIONS] POSITIONALS, bold and italic.
std::string synopsis(const CLI::App& app, const CLI::App& command) {
    std::string text = "\\fB" + roff(app.get_name() + " " + command.get_name()) + "\\fR";
    if (!command.get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty()) {
        text += " [\\fIOPTIONS\\fR]";
    }
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_positional()) continue;
        std::string name = "\\fI" + roff(option->get_name()) + "\\fR";
        if (option->get_items_expected_max() > 1) name += "...";
        text += " " + (option->get_required() ? name : "[" + name + "]");
    }
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void write_page(std::ostream& out, const CLI::App& app) {
    const std::string name = app.get_name();
    out << ".\\\" Generated by vellaac_man_page from the program's option table; not edited.\n";
    out << ".TH " << upper(name) << " 1 \"\" \"" << name << " " << VELLAAC_VERSION
        << "\" \"User Commands\"\n";
    // Names of options and formats are not to be broken across lines.
    out << ".nh\n";
    out << ".SH NAME\n" << name << " \\- " << roff(app.get_description()) << "\n";
    const std::vector<const CLI::App*> commands =
        app.get_subcommands([](const CLI::App*) { return true; });
    out << ".SH SYNOPSIS\n";
    for (const CLI::App* command : commands) out << synopsis(app, *command) << "\n.br\n";
    out << "\\fB" << roff(name) << "\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
    out << ".SH OPTIONS\n";
    write_options(out, app);
    out << ".SH COMMANDS\n";
    for (const CLI::App* command : commands) {
        out << ".SS \"" << synopsis(app, *command) << "\"\n";
        write_text(out, command->get_description());
        write_text(out, command->get_footer());
        write_options(out, *command);
    }
    // The notes after the commands: headed paragraphs are sections.
    for (std::vector<std::string> lines : paragraphs(app.get_footer())) {
        if (lines[0].back() != ':') continue;
        out << ".SH " << roff(upper(lines[0].substr(0, lines[0].size() - 1))) << "\n";
        lines.erase(lines.begin());
        out << ".PP\n";
        write_paragraph(out, lines);
    }
    out << ".SH SEE ALSO\n\\fBffmpeg\\fR(1), \\fBfaad\\fR(1), \\fBsox\\fR(1)\n";
}

}  // namespace

}  // namespace vellaac

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellaac_man_page OUTPUT\n");
        return 2;
    }
    const vellaac::CommandLine command_line;
    std::ofstream out(argv[1], std::ios::binary);
    vellaac::write_page(out, command_line.app);
    out.close();
    if (!out) {
        std::fprintf(stderr, "vellaac_man_page: %s: cannot write the page\n", argv[1]);
        return 1;
    }
    return 0;
}
