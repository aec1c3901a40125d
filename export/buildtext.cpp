// Texts made from the exporter's option table when it is built, so that
// they never fall behind it: the bash completion of both programs and the
// man page's lists of palettes and presets.
//   ifsmorph-buildtext export-completion
//   ifsmorph-buildtext viewer-completion < (ifsmorph --help)
//   ifsmorph-buildtext export-man
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "density/palette.h"
#include "export/options.h"

namespace {

// The files an option's value names, by suffix; every option named here
// must be in the table (a renamed one fails the build).
struct Files {
  const char* option;
  const char* suffixes;  // "txt|ifs"
};

const Files exportFiles[] = {
    {"--input", "txt|ifs"},         {"--list", "txt"},           {"--check", "txt|ifs"},
    {"--params-of", "png|exr"},     {"--merge", "npz"},          {"--palette", "gpl"},
    {"--config", "ini|toml"},       {"--save-config", "ini|toml"},
    {"--output", "png|exr|npz|mp4|webm|gif|webp|mkv|nut|y4m"},
};

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// ", "-separated words as a list.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(", ", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return words;
}

const OptionInfo* find(const std::vector<OptionInfo>& table, const std::string& name) {
  for (const OptionInfo& info : table) {
    if (std::find(info.names.begin(), info.names.end(), name) != info.names.end()) return &info;
  }
  return nullptr;
}

// "txt|ifs" as the patterns of a file's name, in either case: '*.txt' '*.TXT' ...
std::string patterns(const std::string& suffixes) {
  std::string text;
  for (std::size_t at = 0; at <= suffixes.size();) {
    const std::size_t end = std::min(suffixes.find('|', at), suffixes.size());
    std::string suffix = suffixes.substr(at, end - at), upper = suffix;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    text += " '*." + suffix + "' '*." + upper + "'";
    at = end + 1;
  }
  return text;
}

// One `case` arm: the words the value may be, files by suffix, or nothing
// (a number, a size) for the options that take a value.
std::string caseArm(const std::string& files, const std::vector<std::string>& names,
                    const std::vector<std::string>& words, const char* suffixes) {
  std::string arm = "    " + joined(names, "|") + ")\n";
  if (suffixes) arm += "      " + files + patterns(suffixes) + "\n";
  if (!words.empty()) arm += "      COMPREPLY+=($(compgen -W '" + joined(words, " ") + "' -- \"$cur\"))\n";
  return arm + "      return ;;\n";
}

// A completion function in plain bash (compgen and COMP_WORDS, none of
// bash-completion's helpers), so that zsh's bashcompinit takes it too;
// `positional` is the suffixes of the bare words.
std::string completion(const std::string& program, const std::vector<std::string>& names,
                       const std::vector<std::string>& arms, const char* positional) {
  std::string function = "_";
  for (const char ch : program) function += ch == '-' ? '_' : ch;
  const std::string files = function + "_files";
  std::string text = "# bash completion for " + program + ", made from its options when it was built\n" +
                     "# Folders, and the files whose names match one of the patterns given.\n" +
                     files + "() {\n"
                     "  local IFS=$'\\n' name pattern\n"
                     "  COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                     "  for name in $(compgen -f -- \"$cur\"); do\n"
                     "    [[ -d $name ]] && continue\n"
                     "    for pattern in \"$@\"; do\n"
                     "      [[ $name == $pattern ]] && COMPREPLY+=(\"$name\") && break\n"
                     "    done\n"
                     "  done\n"
                     "}\n" +
                     function + "() {\n"
                     "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
                     "  # bash splits --option=value at the =\n"
                     "  if [[ $cur == = ]]; then\n"
                     "    cur=\n"
                     "  elif [[ $prev == = ]]; then\n"
                     "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
                     "  fi\n"
                     "  COMPREPLY=()\n"
                     "  case $prev in\n";
  for (const std::string& arm : arms) text += arm;
  text += "  esac\n"
          "  if [[ $cur == -* ]]; then\n"
          "    COMPREPLY=($(compgen -W '" + joined(names, " ") + "' -- \"$cur\"))\n"
          "    return\n"
          "  fi\n"
          "  " + files + patterns(positional) + "\n"
          "}\n"
          "complete -o filenames -F " + function + " " + program + "\n";
  return text;
}

// Returns why it cannot be made.
std::optional<std::string> exportCompletion(std::string& text) {
  const std::vector<OptionInfo> table = optionTable();
  for (const Files& files : exportFiles) {
    if (!find(table, files.option)) return std::string(files.option) + ": not an option of ifsmorph-export";
  }
  std::vector<std::string> arms, options, plain;
  const char* positional = "";
  for (const OptionInfo& info : table) {
    options.insert(options.end(), info.names.begin(), info.names.end());
    const char* suffixes = nullptr;
    for (const Files& files : exportFiles) {
      if (find(table, files.option) == &info) suffixes = files.suffixes;
    }
    if (info.positional) positional = suffixes;
    if (info.value.empty()) continue;
    const bool palette = std::find(info.names.begin(), info.names.end(), "--palette") != info.names.end();
    const std::vector<std::string> words = palette ? split(paletteNames()) : info.choices;
    if (words.empty() && !suffixes) {
      plain.insert(plain.end(), info.names.begin(), info.names.end());
    } else {
      arms.push_back(caseArm("_ifsmorph_export_files", info.names, words, suffixes));
    }
  }
  if (!plain.empty()) arms.push_back(caseArm("", plain, {}, nullptr));
  text = completion("ifsmorph-export", options, arms, positional);
  return std::nullopt;
}

// The viewer's options are the lines of its --help's "Arguments:" that
// begin with a dash: "  -display DISPLAY   ...", "  -h, --help   ...".
std::string viewerCompletion(std::istream& help) {
  const std::regex line(R"(^  (-[-a-z]+)(, (-[-a-z]+))?( [A-Z][A-Za-z+]*)?  .*)");
  std::vector<std::string> options, plain;
  bool arguments = false;
  for (std::string text; std::getline(help, text);) {
    if (text.empty() || text.back() == ':') arguments = text == "Arguments:";
    std::smatch found;
    if (!arguments || !std::regex_match(text, found, line)) continue;
    options.push_back(found[1]);
    if (found[3].matched) options.push_back(found[3]);
    if (found[4].matched) plain.push_back(found[1]);
  }
  std::vector<std::string> arms;
  if (!plain.empty()) arms.push_back(caseArm("", plain, {}, nullptr));
  return completion("ifsmorph", options, arms, "txt|ifs");
}

// Roff for help2man's --include: the palettes, and what each preset sets
// that differs from a plain --quality run, found by applying it.
std::string exportMan() {
  const std::vector<OptionInfo> table = optionTable();
  const OptionInfo* preset = find(table, "--preset");
  std::string text = "[PALETTES]\nThe built-in gradients of\n.BR \\-\\-palette :\n" +
                     joined(split(paletteNames()), ",\n") +
                     "\n(the default first), or a GIMP palette file NAME.gpl.\n"
                     "[PRESETS]\n"
                     "What each preset sets, beside what a plain \\-\\-quality run has; options given with it win.\n";
  ExportOptions plain;
  plain.density = true;
  const std::vector<PictureOption> before = pictureOptions(plain);
  for (const std::string& name : preset ? preset->choices : std::vector<std::string>{}) {
    ExportOptions with = plain;
    if (applyOption(with, "--preset", name)) continue;
    const std::vector<PictureOption> after = pictureOptions(with);
    std::vector<std::string> set;
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
      if (after[i].value != before[i].value) set.push_back("\\-\\-" + after[i].option.substr(2) + " " + after[i].value);
    }
    text += ".TP\n.B " + name + "\n" + joined(set, " ") + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  if (what == "export-completion") {
    std::string text;
    if (const std::optional<std::string> why = exportCompletion(text)) {
      std::fprintf(stderr, "Error: %s\n", why->c_str());
      return 1;
    }
    std::cout << text;
    return 0;
  }
  if (what == "viewer-completion") {
    std::cout << viewerCompletion(std::cin);
    return 0;
  }
  if (what == "export-man") {
    std::cout << exportMan();
    return 0;
  }
  std::fprintf(stderr, "usage: ifsmorph-buildtext export-completion | viewer-completion | export-man\n");
  return 2;
}
