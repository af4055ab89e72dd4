#include "examples/session_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/net/url.h"

namespace example {
namespace {

// The whole file (or standard input for "-"), without the line end that
// editors and `echo` add.
bool ReadPassword(const std::string& path, std::string* password, std::string* error) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      *error = "cannot read the password file " + path + ": " + std::strerror(errno);
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) {
    *error = "the password file " + path + " is empty";
    return false;
  }
  *password = std::move(text);
  return true;
}

bool ParseHostPort(const std::string& text, std::string* host, int* port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || value <= 0 || value > 65535) return false;
  *host = text.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  *port = static_cast<int>(value);
  return true;
}

bool CheckXmpp(const SessionOptions& options, const std::string& password_file,
               std::string* error) {
  const bool any = !options.xmpp_host.empty() || !options.jid.empty() || !password_file.empty();
  if (!any) return true;
  if (options.xmpp_host.empty() || options.jid.empty() || password_file.empty()) {
    *error = "--xmpp, --jid and --password-file go together";
    return false;
  }
  if (options.jid.find('@') == std::string::npos) {
    *error = "--jid wants user@domain, not " + options.jid;
    return false;
  }
  return true;
}

}  // namespace

bool ParseSessionOptions(const std::vector<std::string>& args, SessionOptions* options,
                         std::string* error) {
  std::string password_file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    if (arg == "--password") {
      *error =
          "the password is never taken from the command line: use --password-file FILE "
          "(or - for standard input)";
      return false;
    }
    const bool takes_value = arg == "--data-dir" || arg == "--http" || arg == "--xmpp" ||
                             arg == "--jid" || arg == "--password-file";
    if (!takes_value) {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--data-dir") {
      options->data_dir = value;
    } else if (arg == "--http") {
      if (base::net::URL::From(value)->IsSecure() < 0) {
        *error = "--http wants an http:// or https:// URL, not " + value;
        return false;
      }
      options->http_url = value;
    } else if (arg == "--xmpp") {
      if (!ParseHostPort(value, &options->xmpp_host, &options->xmpp_port)) {
        *error = "--xmpp wants HOST:PORT, not " + value;
        return false;
      }
    } else if (arg == "--jid") {
      options->jid = value;
    } else {
      password_file = value;
    }
  }
  if (!CheckXmpp(*options, password_file, error)) return false;
  return password_file.empty() || ReadPassword(password_file, &options->password, error);
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: example_host [--data-dir DIR] [--http URL]\n"
      "                    [--xmpp HOST:PORT --jid USER@DOMAIN --password-file FILE]\n"
      "\n"
      "Runs one client session of the library and prints each step with its result\n"
      "and time. Without --http and --xmpp it starts nginx and prosody on loopback\n"
      "ports of its own and stops them at the end. The password is read from FILE\n"
      "(- for standard input), never from the command line. Settings, history and\n"
      "logs go to DIR (default $XDG_DATA_HOME/huddle_example_host, else\n"
      "~/.local/share/huddle_example_host). Exit status 0 only when every step passed.\n",
      out);
}

}  // namespace example
