#ifndef EXAMPLES_SESSION_CONTEXT_H_
#define EXAMPLES_SESSION_CONTEXT_H_

// What the steps of one example session share: where its files go and which
// servers it talks to (the local peers or the ones the command line named).
// Main thread only.

#include <string>

namespace example {

struct XmppAccount {
  std::string jid;       // full: user@domain/resource
  std::string password;  // never printed or logged
};

struct SessionContext {
  std::string data_dir;     // settings, history and logs; kept across runs
  std::string log_dir;      // data_dir + "/logs"
  std::string scratch_dir;  // this run's files; removed at the end

  std::string page_url;      // the GETs of step 4
  std::string download_url;  // step 5
  // Expected MD5 of the download; empty: the body of step 4's GET decides.
  std::string download_md5;
  std::string page_md5;  // MD5 of step 4's body, once fetched

  std::string xmpp_host;  // empty: no XMPP server
  int xmpp_port = 0;
  XmppAccount first;
  XmppAccount second;

  std::string downloaded_path;  // step 5's file, for step 6
};

}  // namespace example

#endif  // EXAMPLES_SESSION_CONTEXT_H_
