#ifndef EXAMPLES_LOCAL_PEERS_H_
#define EXAMPLES_LOCAL_PEERS_H_

// The servers a session without --http or --xmpp starts for itself: nginx
// (HTTP and HTTPS with the test CA's localhost certificate) and prosody
// (STARTTLS with the same certificate, two accounts), each on loopback ports
// it picks, with configurations in temporary directories, stopped when the
// object goes (also after a failure or Ctrl-C; the peers die with this
// process too).
//
// Main thread only: the peers' death signal follows the thread that starts
// them.

#include <cstdio>
#include <memory>
#include <string>

#include "examples/session_context.h"
#include "examples/session_options.h"

namespace hbtest {
class NginxServer;
class ProsodyServer;
}  // namespace hbtest

namespace example {

class LocalPeers {
 public:
  LocalPeers();
  ~LocalPeers();
  LocalPeers(const LocalPeers&) = delete;
  LocalPeers& operator=(const LocalPeers&) = delete;

  // Starts what the options leave to local peers and fills the context's
  // servers; prints a line per peer, or why it did not start (the steps
  // that need it then fail).
  void Start(const SessionOptions& options, SessionContext* context, std::FILE* out);
  void Stop();

 private:
  void StartNginx(SessionContext* context, std::FILE* out);
  void StartProsody(SessionContext* context, std::FILE* out);

  std::unique_ptr<hbtest::NginxServer> nginx_;
  std::unique_ptr<hbtest::ProsodyServer> prosody_;
};

}  // namespace example

#endif  // EXAMPLES_LOCAL_PEERS_H_
