#ifndef EXAMPLES_SESSION_OPTIONS_H_
#define EXAMPLES_SESSION_OPTIONS_H_

// The example host's command line. Without options the session runs against
// local peers it starts itself; --http and --xmpp name real servers instead.
// The XMPP password is read from a file (or standard input, "-"), never
// taken from the command line.

#include <cstdio>
#include <string>
#include <vector>

namespace example {

struct SessionOptions {
  std::string data_dir;   // empty: $XDG_DATA_HOME or ~/.local/share, + "/huddle_example_host"
  std::string http_url;   // empty: the local nginx
  std::string xmpp_host;  // empty: the local prosody
  int xmpp_port = 0;
  std::string jid;
  std::string password;  // from the password file; never printed or logged
  bool help = false;
};

// Fills `options` from argv[1..]; false with a one-line reason in `error`.
bool ParseSessionOptions(const std::vector<std::string>& args, SessionOptions* options,
                         std::string* error);

void PrintUsage(std::FILE* out);

}  // namespace example

#endif  // EXAMPLES_SESSION_OPTIONS_H_
