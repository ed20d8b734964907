#include "shortcut.h"

#include <algorithm>
#include <cstdio>

namespace tdv {
namespace {

// What a launcher's Exec line treats as more than a letter of an argument.
constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#()`";

// A value of a desktop entry's key: the escapes of its string type, which apply before the Exec
// line's own quoting is read.
std::string EntryValue(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == ' ' && i == 0) {
      value += "\\s";  // a leading blank would be dropped
    } else {
      value += c;
    }
  }
  return value;
}

std::string ExecArgument(std::string_view arg) {
  std::string quoted;
  const bool quote = arg.empty() || arg.find_first_of(kExecReserved) != std::string_view::npos;
  for (const char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    // A lone % would start a field code, which the launcher replaces.
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return quote ? "\"" + quoted + "\"" : quoted;
}

}  // namespace

std::string ShortcutName(const Companion& row, std::string_view profile) {
  return "Load " + std::string(row.caption) + " profile " + std::string(profile);
}

std::vector<std::string> ShortcutArguments(const Companion& row, std::string_view profile,
                                           std::string_view winePrefix) {
  std::vector<std::string> args{"--box"};
  if (!winePrefix.empty()) {
    args.emplace_back("--wine-prefix");
    args.emplace_back(winePrefix);
  }
  args.emplace_back("load");
  args.emplace_back(row.caption);
  // A name that starts like an option stays a name.
  if (profile.starts_with('-')) args.emplace_back("--");
  args.emplace_back(profile);
  return args;
}

std::string WindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string quoted = "\"";
  std::size_t slashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    quoted += c;
  }
  quoted.append(slashes * 2, '\\');
  return quoted + "\"";
}

std::string DesktopEntry(std::string_view name, std::string_view program,
                         const std::vector<std::string>& args, std::string_view icon) {
  std::string exec = ExecArgument(program);
  for (const std::string& arg : args) exec += " " + ExecArgument(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         EntryValue(name) +
         "\n"
         "Exec=" +
         EntryValue(exec) +
         "\n"
         "Icon=" +
         EntryValue(icon) +
         "\n"
         "Terminal=false\n"
         "Categories=Utility;\n";
}

std::string DesktopEntryFileName(const Companion& row, std::string_view profile) {
  std::string name = "example.tarnwick.dornvale.load-";
  for (const char c : row.caption) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  name += '-';
  for (const char c : profile) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      name += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", u);
      name += hex;
    }
  }
  return name + ".desktop";
}

std::string XdgDesktopFolder(std::string_view userDirs, const std::string& home) {
  std::string folder = home + "/Desktop";
  while (!userDirs.empty()) {
    std::string_view line = userDirs.substr(0, userDirs.find('\n'));
    userDirs.remove_prefix(std::min(userDirs.size(), line.size() + 1));
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      // "$HOME/" alone is the home folder itself, which means no desktop folder of its own.
      folder = home + std::string(line);
    } else if (line.starts_with('/')) {
      folder = std::string(line);
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Set to the home folder itself, the desktop folder is switched off.
  return folder == home ? std::string() : folder;
}

}  // namespace tdv
